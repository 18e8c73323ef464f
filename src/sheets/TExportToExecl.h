#pragma once

// Writes a looked-up record's results into a copy of its workbook: the worksheet that was read gets
// province, city, carrier and card type after its last used column, the repeated rows the duplicate
// filter removed are deleted, and the workbook is saved under the chosen path, whole or not at all.
// Progress goes to the window as MSG_PROGRESS 1 (row count), 2 (row), 3 (end, however it ended).
//
//     auto* exporter = new TExportToExecl(window, target, record);
//     exporter->SetOnDone(ExportDone);   // bOk / sError tell how it went
//     exporter->Start();

#include "base/TWorkerThread.h"
#include "sheets/TWorkbookEngine.h"
#include "base/WindowMessages.h"

#include <QString>
#include <QStringList>

#include <memory>

class TFileList;

class TExportToExecl : public TWorkerThread {
public:
    // `engines` defaults to the program's engine chain.
    TExportToExecl(WindowHandle Phandle, const QString& savepath, TFileList* objfile,
                   std::unique_ptr<TWorkbookEngine> engines = nullptr);
    ~TExportToExecl() override;

    TFileList* FileList; // the record exported; read only
    bool bOk = false;    // the copy was saved
    QString sError;      // why not, in words for the user; empty on success

protected:
    void Execute() override;

private:
    QString Export();

    QString _execlpath;
    const QStringList* _SLData;
    qint32 _sheetpage;
    qint32 _iCol;
    WindowHandle _Phandle;
    QString _savepath;
    std::unique_ptr<TWorkbookEngine> engines_;
};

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
#include "engine/TAreaInfo.h"

#include <QDateTime>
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

    // The worksheet's rows exactly as the reading gave them, with the workbook's size and modification
    // time taken before that reading. While the file still has that size and time, the export decides
    // from these rows instead of reading the workbook a second time; otherwise it reads it again.
    void UseRowsAsRead(QStringList rows, qint64 size, const QDateTime& modified);

    TFileList* FileList; // the record exported; read only
    // Where the record's lookup kept no results, the segment table the plan asks instead; read only.
    const TSegmentTable* Segments = nullptr;
    bool bOk = false; // the copy was saved
    QString sError;   // why not, in words for the user; empty on success

protected:
    void Execute() override;

private:
    QString Export();
    bool RowsAsReadStillHold() const;

    QString _execlpath;
    const QStringList* SLData_;
    qint32 _sheetpage;
    qint32 _iCol;
    WindowHandle Phandle_;
    QString _savepath;
    std::unique_ptr<TWorkbookEngine> engines_;
    QStringList rowsAsRead_;
    qint64 sizeAsRead_ = -1;
    QDateTime modifiedAsRead_;
};

#pragma once

// Writes a looked-up record's results into a copy of its workbook: the worksheet that was read gets
// province, city, carrier and card type after its last used column, the repeated rows the duplicate
// filter removed are deleted, and the workbook is saved under the chosen path, whole or not at all.
// Reports its start (row count), rows and end (however it ended). It holds the record's data while it
// works, changes nothing in it and hands it back to the completion handler.
//
//     auto* exporter = new TExportToExecl(progress, target, source, std::move(data));
//     exporter->SetOnDone(ExportDone);   // Ok() / Error() tell how it went; TakeData() there
//     exporter->Start();

#include "base/TProgressSignals.h"
#include "base/TWorkerThread.h"
#include "sheets/TWorkbookEngine.h"
#include "engine/TAreaInfo.h"
#include "engine/TFileList.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

class TExportToExecl : public TWorkerThread {
public:
    // `engines` defaults to the program's engine chain.
    // `source` is the workbook that was read into `data`.
    TExportToExecl(TProgressPoster progress, const QString& savepath, const QString& source, TRecordData data,
                   std::unique_ptr<TWorkbookEngine> engines = nullptr);
    ~TExportToExecl() override;

    // The worksheet's rows exactly as the reading gave them, with the workbook's size and modification
    // time taken before that reading. While the file still has that size and time, the export decides
    // from these rows instead of reading the workbook a second time; otherwise it reads it again.
    void UseRowsAsRead(QStringList rows, qint64 size, const QDateTime& modified);

    // The data exported, as it was given; for the completion handler.
    TRecordData TakeData() { return std::move(data_); }
    // Where the record's lookup kept no results, the segment table the plan asks instead; read only.
    void SetSegments(const TSegmentTable* segments) { segments_ = segments; }
    bool Ok() const { return ok_; }                 // the copy was saved
    const QString& Error() const { return error_; } // why not, in words for the user; empty on success

protected:
    void Execute() override;

private:
    QString Export();
    bool RowsAsReadStillHold() const;

    QString _execlpath;
    TProgressPoster progress_;
    QString _savepath;
    TRecordData data_;
    std::unique_ptr<TWorkbookEngine> engines_;
    QStringList rowsAsRead_;
    qint64 sizeAsRead_ = -1;
    QDateTime modifiedAsRead_;
    const TSegmentTable* segments_ = nullptr;
    bool ok_ = false;
    QString error_;
};

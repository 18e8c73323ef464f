/*
 * Walks one workbook through the job controller as a chain of steps: reading, waiting for the
 * segment table, lookup, optional removal of repeated numbers, and export. Each Start method sets
 * step_, opens a progress line and asks the controller to do the work. The controller's done
 * signal for this record closes the line and starts the next step, or ends the job with a message.
 * SegmentsReady and Abandon may arrive at any step; they are kept in flags that ReadingDone reads.
 * The number tally is counted on its own thread during the export and collected when the export
 * reports, and End stores the outcome and calls the done callback.
 */
#include "TBatchJob.h"

#include "TBatchOptions.h"
#include "TBatchProgress.h"

#include "engine/TFileList.h"
#include "jobs/TJobController.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <utility>

// The record is created here under the workbook's absolute path and lives until the destructor
// removes it.
TBatchJob::TBatchJob(const QString& workbook, const QString& target, const TBatchOptions& options,
                     TBatchProgress& progress, TJobController& jobs)
    : workbook_(workbook), target_(target), sheet_(options.Sheet()), dedupe_(options.Dedupe()),
      progress_(progress), jobs_(jobs), record_(jobs.Add(QFileInfo(workbook).absoluteFilePath()))
{
    // The controller reports every record's work; this job listens for its own.
    connect(&jobs_, &TJobController::ReadingDone, this,
            [this](const TFileList* record, const QString& error) {
                // The signals carry every record's results, so comparing the pointer keeps this
                // job to its own; with `this` as context, the connections end when the job is
                // destroyed.
                if (record == record_)
                    ReadingDone(error);
            });
    connect(&jobs_, &TJobController::LookupDone, this,
            [this](const TFileList* record, bool succeeded, const QString& reason) {
                if (record == record_)
                    LookupDone(succeeded, reason);
            });
    connect(&jobs_, &TJobController::FilterDone, this,
            [this](const TFileList* record, bool succeeded, const QString& reason) {
                if (record == record_)
                    FilterDone(succeeded, reason);
            });
    connect(&jobs_, &TJobController::ExportDone, this,
            [this](const TFileList* record, bool succeeded, const QString& reason) {
                if (record == record_)
                    ExportDone(succeeded, reason);
            });
}

TBatchJob::~TBatchJob()
{
    // The future is valid only from StartExport until ExportDone calls get(), so this waits only
    // when the job is destroyed during an export.
    if (counting_.valid())
        counting_.wait(); // it reads the record's data
    // Removed only after the wait, since the counting thread reads the record's data.
    jobs_.Remove(record_);
}

QString TBatchJob::Name() const
{
    return record_->FileName();
}

void TBatchJob::Start(Done done)
{
    done_ = std::move(done);
    clock_.start();
    // Set before the reading starts, because SegmentsReady and Abandon act at once only in the
    // Waiting step.
    step_ = TStep::Reading;
    progress_.Begin(Name(), QCoreApplication::translate("TBatchJob", "reading"));
    // The rows as read are kept for the export, so that it need not read the workbook again.
    TJobController::TReadOptions options;
    // A sheet_ of 0 or less leaves the choice of worksheet to the reading, as the message in
    // ReadingDone describes.
    options.fixedSheet = sheet_;
    options.keepRowsAsRead = true;
    jobs_.StartReading(record_, options);
}

void TBatchJob::SegmentsReady()
{
    // Kept in any step, so that ReadingDone starts the lookup itself when the table arrived during
    // the reading.
    segmentsReady_ = true;
    if (step_ == TStep::Waiting) {
        progress_.End(); // the wait
        StartLookup();
    }
}

void TBatchJob::Abandon()
{
    abandoned_ = true;
    // Only a job waiting for the table ends here; while it is still reading, ReadingDone sees the
    // flag instead.
    if (step_ == TStep::Waiting) {
        progress_.Fail(); // the wait
        End(QString(), true);
    }
}

void TBatchJob::ReadingDone(const QString& error)
{
    if (!error.isEmpty()) {
        progress_.Fail();
        End(QCoreApplication::translate("TBatchJob", "cannot read the workbook: ") + error);
        return;
    }
    progress_.End(QCoreApplication::translate("TBatchJob", "%1 rows from worksheet %2")
                      .arg(record_->SLData().size())
                      .arg(record_->Data().SheetPage));
    // The first row is the header, so fewer than two rows means no data; a single row, the header
    // alone, ends the job with an error.
    if (record_->SLData().size() < 2) {
        // Without --sheet the reading takes the first of worksheets 1 to 3 that holds text, so data further
        // on needs the option.
        End(sheet_ > 0
                ? QCoreApplication::translate("TBatchJob", "worksheet %1 holds no rows below its header")
                      .arg(record_->Data().SheetPage)
                : QCoreApplication::translate(
                      "TBatchJob",
                      "worksheet %1 holds no rows below its header; without --sheet the first of "
                      "worksheets 1 to 3 whose text reaches 100 bytes is read, --sheet N reads worksheet N")
                      .arg(record_->Data().SheetPage));
        return;
    }
    // Waiting is set before the flags are read, so a later SegmentsReady or Abandon acts at once;
    // abandoned_ is checked first and wins when both flags are set.
    step_ = TStep::Waiting;
    if (abandoned_)
        End(QString(), true);
    else if (segmentsReady_)
        StartLookup();
    else
        progress_.Begin(Name(), QCoreApplication::translate("TBatchJob", "waiting for the segment table"));
}

void TBatchJob::StartLookup()
{
    step_ = TStep::LookingUp;
    progress_.Begin(Name(), QCoreApplication::translate("TBatchJob", "looking up"));
    jobs_.StartLookup(record_);
}

void TBatchJob::LookupDone(bool succeeded, const QString& reason)
{
    if (!succeeded) {
        progress_.Fail();
        End(QCoreApplication::translate("TBatchJob", "the lookup failed: %1").arg(reason));
        return;
    }
    progress_.End(
        QCoreApplication::translate("TBatchJob", "%1 rows resolved").arg(record_->Data().iResolvedRows));
    // The lookup succeeded but found no column to work by; its progress line is already closed, so
    // the job only ends with the error.
    if (record_->Data().iMobCol <= 0) {
        End(QCoreApplication::translate(
                "TBatchJob",
                "no column of mobile numbers: no cell of row 2 on worksheet %1 holds a mobile number")
                .arg(record_->Data().SheetPage));
        return;
    }
    if (dedupe_)
        StartFilter();
    else
        StartExport();
}

void TBatchJob::StartFilter()
{
    step_ = TStep::Filtering;
    progress_.Begin(Name(), QCoreApplication::translate("TBatchJob", "removing repeated numbers"));
    jobs_.StartFilter(record_);
}

void TBatchJob::FilterDone(bool succeeded, const QString& reason)
{
    if (!succeeded) {
        progress_.Fail();
        End(QCoreApplication::translate("TBatchJob", "removing repeated numbers failed: %1").arg(reason));
        return;
    }
    const auto* filtered = record_->Data().objFilter.get();
    // A missing filter object counts as nothing removed.
    const qint64 removed = filtered ? filtered->Count() : 0;
    progress_.End(QCoreApplication::translate("TBatchJob", "%1 rows removed").arg(removed));
    StartExport();
}

void TBatchJob::StartExport()
{
    step_ = TStep::Exporting;
    progress_.Begin(
        Name(), QCoreApplication::translate("TBatchJob", "writing %1").arg(QFileInfo(target_).fileName()));
    // Counted beside the export, from what the record holds before the export takes its data: both only
    // read the rows and results, and the export hands them back unchanged once the count has ended.
    counting_ = std::async(std::launch::async,
                           [source = TNumberTally::TSource::Of(record_->Data()),
                            segments = jobs_.Segments()] { return TNumberTally::Of(source, segments); });
    // The export starts only after the counting thread holds its own copies of the source and
    // segments; std::launch::async runs the count at once on a separate thread, not deferred until
    // get().
    jobs_.StartExport(record_, target_);
}

void TBatchJob::ExportDone(bool succeeded, const QString& reason)
{
    // Collected before the result is checked, so the future is spent on failure too and the
    // destructor need not wait; get() blocks the event loop until the count ends.
    tally_ = counting_.get();
    if (!succeeded) {
        progress_.Fail();
        End(QCoreApplication::translate("TBatchJob", "cannot write %1: %2").arg(target_, reason));
        return;
    }
    progress_.End();
    End(QString());
}

void TBatchJob::End(const QString& error, bool abandoned)
{
    // Ended is set before done_ runs, so Ended() already answers true inside the callback.
    step_ = TStep::Ended;
    error_ = error;
    wasAbandoned_ = abandoned;
    // Seconds since Start: for example, 2,500,000,000 ns gives 2.5.
    seconds_ = clock_.nsecsElapsed() / 1e9;
    if (done_)
        done_(this);
}

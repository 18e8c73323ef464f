#include "TBatchJob.h"

#include "TBatchOptions.h"
#include "TBatchProgress.h"

#include "engine/NumberRules.h"
#include "engine/RowCells.h"
#include "engine/TFilterMob.h"
#include "engine/TSearchData.h"
#include "sheets/TExeclOpr.h"
#include "sheets/TExportToExecl.h"

#include <QFileInfo>

#include <utility>

TBatchJob::TBatchJob(const QString& workbook, const QString& target, const TBatchOptions& options,
                     TBatchProgress& progress)
    : Workbook(workbook), Target(target), sheet_(options.iSheet), dedupe_(options.bDedupe),
      progress_(progress)
{
    const QFileInfo file(workbook);
    record_.FileName = file.fileName();
    record_.FilePath = file.absoluteFilePath();
}

qint32 TBatchJob::LastUsedColumn(const QStringList& rows)
{
    if (rows.size() < 2)
        return 0;
    QList<QStringView> cells;
    RowCells::Split(rows[1], cells);
    int last = NumberRules::LastFilledCell(cells);
    RowCells::Split(rows[0], cells);
    last = qMax(last, NumberRules::LastFilledCell(cells));
    return last + 1;
}

QString TBatchJob::Name() const
{
    return record_.FileName;
}

void TBatchJob::Start(Done done)
{
    done_ = std::move(done);
    clock_.start();
    step_ = TStep::Reading;
    progress_.Begin(Name(), QStringLiteral("reading"));
    const QFileInfo before(record_.FilePath);
    sizeBeforeReading_ = before.size();
    modifiedBeforeReading_ = before.lastModified();
    auto* reader = new TExeclOpr(&record_, record_.FilePath);
    reader->FixedSheet = sheet_;
    reader->SetOnDone([this](TWorkerThread* worker) { ReadingDone(worker); });
    reader->Start();
}

void TBatchJob::SetSegments(const TSegmentTable* segments)
{
    segments_ = segments;
    if (step_ == TStep::Waiting) {
        progress_.End(); // the wait
        StartLookup();
    }
}

void TBatchJob::Abandon()
{
    abandoned_ = true;
    if (step_ == TStep::Waiting) {
        progress_.Fail(); // the wait
        End(QString(), true);
    }
}

void TBatchJob::ReadingDone(TWorkerThread* worker)
{
    const auto* reader = static_cast<TExeclOpr*>(worker);
    if (!reader->sError.isEmpty()) {
        progress_.Fail();
        End(QStringLiteral("cannot read the workbook: ") + reader->sError);
        return;
    }
    record_.stat = 0;
    record_.SheetPage = reader->SheetPage;
    record_.iCol = LastUsedColumn(record_.SLData);
    rowsAsRead_ = record_.SLData; // shares the row texts; the lookup replaces the rows it extends
    Tally.iRows = qMax<qsizetype>(record_.SLData.size() - 1, 0);
    progress_.End(
        QStringLiteral("%1 rows from worksheet %2").arg(record_.SLData.size()).arg(record_.SheetPage));
    if (record_.SLData.size() < 2) {
        End(QStringLiteral("worksheet %1 holds no rows below its header").arg(record_.SheetPage));
        return;
    }
    step_ = TStep::Waiting;
    if (abandoned_)
        End(QString(), true);
    else if (segments_)
        StartLookup();
    else
        progress_.Begin(Name(), QStringLiteral("waiting for the segment table"));
}

void TBatchJob::StartLookup()
{
    step_ = TStep::LookingUp;
    progress_.Begin(Name(), QStringLiteral("looking up"));
    auto* lookup = new TSearchData(progress_.Handle(), &record_, segments_);
    lookup->SetOnDone([this](TWorkerThread* worker) { LookupDone(static_cast<TSearchData*>(worker)); });
    lookup->Start();
}

void TBatchJob::LookupDone(const TSearchData* lookup)
{
    if (!lookup->bOk) {
        progress_.Fail();
        End(QStringLiteral("the lookup failed: %1").arg(lookup->sError));
        return;
    }
    record_.stat = 1;
    const int resolved = record_.objdata ? record_.objdata->Count() : 0;
    progress_.End(QStringLiteral("%1 rows resolved").arg(resolved));
    if (record_.iMobCol <= 0) {
        End(QStringLiteral("no column of mobile numbers: no cell of row 2 on worksheet %1 holds 11 digits")
                .arg(record_.SheetPage));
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
    progress_.Begin(Name(), QStringLiteral("removing repeated numbers"));
    auto* filter = new TFilterMob(progress_.Handle(), &record_);
    filter->SetOnDone([this](TWorkerThread* worker) { FilterDone(static_cast<TFilterMob*>(worker)); });
    filter->Start();
}

void TBatchJob::FilterDone(const TFilterMob* filter)
{
    if (!filter->bOk) {
        progress_.Fail();
        End(QStringLiteral("removing repeated numbers failed: %1").arg(filter->sError));
        return;
    }
    Tally.iRemoved = record_.objFilter ? record_.objFilter->Count() : 0;
    progress_.End(QStringLiteral("%1 rows removed").arg(Tally.iRemoved));
    StartExport();
}

void TBatchJob::StartExport()
{
    step_ = TStep::Exporting;
    progress_.Begin(Name(), QStringLiteral("writing ") + QFileInfo(Target).fileName());
    auto* exporter = new TExportToExecl(progress_.Handle(), Target, &record_);
    exporter->UseRowsAsRead(std::exchange(rowsAsRead_, {}), sizeBeforeReading_, modifiedBeforeReading_);
    exporter->SetOnDone([this](TWorkerThread* worker) { ExportDone(worker); });
    exporter->Start();
    // The export only reads the record, so the rows are counted here meanwhile.
    Tally.CountRows(record_);
}

void TBatchJob::ExportDone(TWorkerThread* worker)
{
    const auto* exporter = static_cast<TExportToExecl*>(worker);
    if (!exporter->bOk) {
        progress_.Fail();
        End(QStringLiteral("cannot write %1: %2").arg(Target, exporter->sError));
        return;
    }
    progress_.End();
    End(QString());
}

void TBatchJob::End(const QString& error, bool abandoned)
{
    step_ = TStep::Ended;
    sError = error;
    bAbandoned = abandoned;
    dSeconds = clock_.nsecsElapsed() / 1e9;
    if (done_)
        done_(this);
}

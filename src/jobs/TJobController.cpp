#include "jobs/TJobController.h"

#include "base/TWorkerThread.h"
#include "engine/TDataManager.h"
#include "engine/TFileList.h"
#include "jobs/TFilterMob.h"
#include "jobs/TLoadMob.h"
#include "jobs/TSearchData.h"
#include "jobs/TExeclOpr.h"
#include "jobs/TExportToExecl.h"

#include <QFileInfo>

#include <algorithm>

TJobController::TJobController(QObject* parent) : QObject(parent) {}

TJobController::~TJobController()
{
    Shutdown();
}

// ---- the segment table -----------------------------------------------------------------------------

void TJobController::CreateSegmentTable()
{
    objmob = std::make_unique<TSegmentTable>(0);
}

void TJobController::OpenSegmentStore()
{
    objData = std::make_unique<TDataManager>(QString::fromLatin1(TDataManager::kStoreName),
                                             TDataManager::StoreKeyLength());
}

void TJobController::StartSegmentLoad()
{
    auto* loader = new TLoadMob(objData.get(), objmob.get());
    loader->SetOnDone([this](TWorkerThread* worker) {
        bModArea = true;
        if (!shuttingDown_)
            emit SegmentLoadDone(static_cast<TLoadMob*>(worker)->sError);
    });
    loader->Start();
}

void TJobController::CloseSegmentStore()
{
    objData.reset();
}

// ---- records ---------------------------------------------------------------------------------------

TFileList* TJobController::Add(const QString& path)
{
    auto record = std::make_unique<TFileList>();
    record->FilePath = path;
    record->FileName = QFileInfo(path).fileName();
    record->bStrictNumbers = StrictNumbers;
    records_.push_back(std::move(record));
    return records_.back().get();
}

void TJobController::Remove(TFileList* record)
{
    if (Busy(record))
        return;
    lookupAfterWork_.remove(record);
    rowsAsRead_.remove(record);
    std::erase_if(records_, [record](const auto& owned) { return owned.get() == record; });
}

TFileList* TJobController::At(int index) const
{
    return index >= 0 && index < Count() ? records_[size_t(index)].get() : nullptr;
}

int TJobController::IndexOf(const TFileList* record) const
{
    const auto found = std::find_if(records_.begin(), records_.end(),
                                    [record](const auto& owned) { return owned.get() == record; });
    return found == records_.end() ? -1 : int(found - records_.begin());
}

bool TJobController::AnyReading() const
{
    return std::find(running_.cbegin(), running_.cend(), TWork::Reading) != running_.cend();
}

bool TJobController::RowsBusy(const QStringList* rows) const
{
    for (auto it = running_.cbegin(); it != running_.cend(); ++it) {
        if (&it.key()->SLData == rows)
            return true;
    }
    return false;
}

// ---- work ------------------------------------------------------------------------------------------

// Holds the record for `worker`, whose completion releases it, lets `report` tell what came of it and
// then starts a lookup that waited for the record (Remove forgets the wait).
template <class Worker, class Report>
void TJobController::Run(TFileList* record, TWork work, Worker* worker, Report report)
{
    running_.insert(record, work);
    worker->SetOnDone([this, record, report](TWorkerThread* done) {
        running_.remove(record);
        if (shuttingDown_)
            return;
        // The report sees whether a lookup follows, and may remove the record.
        const bool lookupWaits = lookupAfterWork_.contains(record);
        report(static_cast<Worker*>(done));
        if (lookupWaits && lookupAfterWork_.remove(record))
            StartLookup(record);
    });
    worker->Start();
}

std::unique_ptr<TWorkbookEngine> TJobController::MakeEngines() const
{
    return EngineChain ? EngineChain() : nullptr; // null: the worker takes the program's chain
}

void TJobController::StartReading(TFileList* record, TReadOptions options)
{
    if (options.KeepRowsAsRead) {
        // Taken before the reading, so a change during it shows as a change.
        const QFileInfo before(record->FilePath);
        rowsAsRead_[record] = {QStringList(), before.size(), before.lastModified()};
    }
    // The reader carries its record, so two files of the same name each find their own.
    auto* reader = new TExeclOpr(record, record->FilePath, MakeEngines());
    reader->FixedSheet = options.FixedSheet;
    reader->bNumbersOnly = !ShowsRows;
    Run(record, TWork::Reading, reader, [this](TExeclOpr* done) {
        TFileList* read = done->FileList;
        read->stat = 0;
        read->SheetPage = done->SheetPage;
        // Taken from the whole rows: without a grid the data rows were cut to their number cells.
        read->iCol = done->LastUsedCol;
        const auto kept = rowsAsRead_.find(read);
        if (kept != rowsAsRead_.end())
            kept->rows = read->SLData; // shares the row texts; the lookup replaces the rows it extends
        emit ReadingDone(read, done->sError);
    });
}

void TJobController::StartLookup(TFileList* record)
{
    auto* lookup = new TSearchData(ProgressWindow, record, objmob.get());
    lookup->bKeepResults = ShowsRows;
    Run(record, TWork::Lookup, lookup, [this](TSearchData* done) {
        done->FileList->stat = 1;
        emit LookupDone(done->FileList, done->bOk, done->sError);
    });
}

void TJobController::StartFilter(TFileList* record)
{
    auto* filter = new TFilterMob(ProgressWindow, record);
    Run(record, TWork::Filter, filter,
        [this](TFilterMob* done) { emit FilterDone(done->FileList, done->bOk, done->sError); });
}

void TJobController::StartExport(TFileList* record, const QString& target)
{
    auto* exporter = new TExportToExecl(ProgressWindow, target, record, MakeEngines());
    if (!ShowsRows)
        exporter->Segments = objmob.get(); // the lookup kept no results
    const auto kept = rowsAsRead_.find(record);
    if (kept != rowsAsRead_.end()) {
        exporter->UseRowsAsRead(std::move(kept->rows), kept->size, kept->modified);
        rowsAsRead_.erase(kept);
    }
    Run(record, TWork::Export, exporter,
        [this](TExportToExecl* done) { emit ExportDone(done->FileList, done->bOk, done->sError); });
}

void TJobController::Shutdown()
{
    shuttingDown_ = true;
    // Workers end (and their completion handlers run) before the records they use are freed.
    TWorkerThread::StopAll();
    running_.clear();
    lookupAfterWork_.clear();
    rowsAsRead_.clear();
    records_.clear();
    objmob.reset();
    objData.reset();
}

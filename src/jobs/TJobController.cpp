#include "jobs/TJobController.h"

#include "base/ProgramPlaces.h"
#include "base/TWorkerThread.h"
#include "engine/TDataManager.h"
#include "jobs/TExeclOpr.h"
#include "jobs/TExportToExecl.h"
#include "jobs/TFilterMob.h"
#include "jobs/TLoadMob.h"
#include "jobs/TSearchData.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

TJobController::TJobController(QObject* parent)
    : QObject(parent), progress_(TProgressSignals::TPositions::Latest)
{
}

TJobController::~TJobController()
{
    Shutdown();
}

// ---- the segment table -----------------------------------------------------------------------------

void TJobController::StartUp()
{
    // A failure shows later, when a reading needs the folder.
    QDir().mkpath(ProgramPlaces::WorkFolder() + QStringLiteral("temp"));
    bModArea_ = false;
    CreateSegmentTable();
    OpenSegmentStore();
    StartSegmentLoad();
}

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
    auto* loader = new TLoadMob(objData.get());
    loader->SetOnDone([this](TWorkerThread* worker) {
        auto* done = static_cast<TLoadMob*>(worker);
        objmob = done->TakeTable();
        bModArea_ = true;
        if (!shuttingDown_)
            emit SegmentLoadDone(done->Error());
    });
    loader->Start();
}

void TJobController::CloseSegmentStore()
{
    objData.reset();
}

// ---- records ---------------------------------------------------------------------------------------

const TFileList* TJobController::Add(const QString& path)
{
    records_.push_back(std::make_unique<TFileList>(path, strictNumbers_));
    return records_.back().get();
}

void TJobController::Remove(const TFileList* record)
{
    if (Busy(record))
        return;
    lookupAfterWork_.remove(record);
    rowsAsRead_.remove(record);
    std::erase_if(records_, [record](const auto& owned) { return owned.get() == record; });
}

const TFileList* TJobController::At(int index) const
{
    return index >= 0 && index < Count() ? records_[size_t(index)].get() : nullptr;
}

int TJobController::IndexOf(const TFileList* record) const
{
    const auto found = std::find_if(records_.begin(), records_.end(),
                                    [record](const auto& owned) { return owned.get() == record; });
    return found == records_.end() ? -1 : int(found - records_.begin());
}

TFileList* TJobController::Own(const TFileList* record) const
{
    const int index = IndexOf(record);
    return index < 0 ? nullptr : records_[size_t(index)].get();
}

// The record's rows are still the very list its reading gave and the export keeps: what a step finds in
// them row by row then holds for the export too.
bool TJobController::HoldsRowsAsRead(const TFileList* record) const
{
    const auto kept = rowsAsRead_.constFind(record);
    return kept != rowsAsRead_.cend() && kept->rows.size() == record->SLData().size() &&
           kept->rows.constData() == record->SLData().constData();
}

// The one place that chooses where repeats are judged. Where a grid shows the rows, the filter must take
// the repeats out of them; elsewhere the lookup judges them on a thread beside its own (the second core is
// idle during the lookup), and the filter after it takes that judgement without copying the row list.
bool TJobController::JudgesRepeatsInLookup(const TFileList* record) const
{
    return removesRepeats_ && !showsRows_ && HoldsRowsAsRead(record);
}

bool TJobController::AnyReading() const
{
    return std::find(running_.cbegin(), running_.cend(), TWork::Reading) != running_.cend();
}

bool TJobController::AnyLookup() const
{
    return !lookupAfterWork_.isEmpty() ||
           std::find(running_.cbegin(), running_.cend(), TWork::Lookup) != running_.cend();
}

// ---- work ------------------------------------------------------------------------------------------

// Holds the record for `worker`. Its completion puts the data the worker hands back into the record,
// in state `after`, releases the record, lets `report` tell what came of it and then starts a lookup
// that waited for the record (Remove forgets the wait). The data goes back also while shutting down:
// the rows the record shows may use its texts.
template <class Worker, class Report>
void TJobController::Run(TFileList* record, TWork work, Worker* worker, TFileState after, Report report)
{
    running_.insert(record, work);
    worker->SetOnDone([this, record, after, report](TWorkerThread* ended) {
        auto* done = static_cast<Worker*>(ended);
        record->PutData(done->TakeData(), after);
        running_.remove(record);
        if (shuttingDown_)
            return;
        // The report sees whether a lookup follows, and may remove the record.
        const bool lookupWaits = lookupAfterWork_.contains(record);
        report(done);
        if (lookupWaits && lookupAfterWork_.remove(record))
            StartLookup(record);
    });
    worker->Start();
}

std::unique_ptr<TWorkbookEngine> TJobController::MakeEngines() const
{
    return engineChain_ ? engineChain_() : nullptr; // null: the worker takes the program's chain
}

void TJobController::StartReading(const TFileList* shown, TReadOptions options)
{
    TFileList* record = Own(shown);
    if (!record || Busy(record))
        return;
    if (options.keepRowsAsRead) {
        // Taken before the reading, so a change during it shows as a change.
        const QFileInfo before(record->FilePath());
        rowsAsRead_[record] = {QStringList(), before.size(), before.lastModified()};
    }
    auto* reader = new TExeclOpr(record->FilePath(), record->Data().bStrictNumbers, MakeEngines());
    reader->SetFixedSheet(options.fixedSheet);
    reader->SetNumbersOnly(!showsRows_);
    Run(record, TWork::Reading, reader, TFileState::Read, [this, record](TExeclOpr* done) {
        const auto kept = rowsAsRead_.find(record);
        if (kept != rowsAsRead_.end())
            kept->rows = record->SLData(); // shares the row list until the filter changes it
        emit ReadingDone(record, done->Error());
    });
}

void TJobController::StartLookup(const TFileList* shown)
{
    TFileList* record = Own(shown);
    if (!record || Busy(record))
        return;
    // The rows stay as read, so the record goes on showing them while the lookup runs, at no cost.
    // Asked before the data goes to the worker: the record then no longer holds the rows.
    const bool recordRows = HoldsRowsAsRead(record);
    const bool judgeRepeats = JudgesRepeatsInLookup(record);
    auto* lookup = new TSearchData(progress_.Poster(), record->TakeData(showsRows_), objmob.get());
    lookup->SetKeepResults(false);
    lookup->SetRecordRows(recordRows);
    lookup->SetJudgeRepeats(judgeRepeats);
    Run(record, TWork::Lookup, lookup, TFileState::LookedUp,
        [this, record](TSearchData* done) { emit LookupDone(record, done->Ok(), done->Error()); });
}

int TJobController::LookUpAll()
{
    int started = 0;
    for (const auto& owned : records_) {
        const TFileList* record = owned.get();
        if (record->State() == TFileState::LookedUp)
            continue;
        ++started;
        const TWork work = WorkOn(record);
        if (work == TWork::None)
            StartLookup(record);
        else if (work != TWork::Lookup)
            LookupAfterWork(record); // still being read, for one
        // A lookup already running on it reports when it ends.
    }
    return started;
}

void TJobController::StartFilter(const TFileList* shown)
{
    TFileList* record = Own(shown);
    if (!record || Busy(record))
        return;
    const bool recordRows = HoldsRowsAsRead(record);
    auto* filter = new TFilterMob(progress_.Poster(), record->TakeData(showsRows_));
    filter->SetRecordRows(recordRows);
    Run(record, TWork::Filter, filter, record->State(),
        [this, record](TFilterMob* done) { emit FilterDone(record, done->Ok(), done->Error()); });
}

void TJobController::StartExport(const TFileList* shown, const QString& target)
{
    TFileList* record = Own(shown);
    if (!record || Busy(record))
        return;
    auto* exporter = new TExportToExecl(progress_.Poster(), target, record->FilePath(),
                                        record->TakeData(showsRows_), MakeEngines());
    exporter->SetSegments(objmob.get()); // the lookup kept no results
    const auto kept = rowsAsRead_.find(record);
    if (kept != rowsAsRead_.end()) {
        exporter->UseRowsAsRead(std::move(kept->rows), kept->size, kept->modified);
        rowsAsRead_.erase(kept);
    }
    Run(record, TWork::Export, exporter, record->State(),
        [this, record](TExportToExecl* done) { emit ExportDone(record, done->Ok(), done->Error()); });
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

#pragma once

#include "base/TProgressSignals.h"
#include "engine/TAreaInfo.h"
#include "engine/TFileList.h"
#include "sheets/TWorkbookEngine.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TDataManager;
class TWorkerThread;

// The job without its window: the loaded-file records in list order, which worker holds each of them,
// the segment store and table, and the workers that read, look up, filter and export. The main window
// and vorka-batch both drive it. Only the controller changes a record: a worker takes the record's data
// by value and hands it back, and the controller puts it back on its own thread once the worker's body
// has ended, then reports by its signals. A record is held by at most one worker and is never removed
// while one holds it.
class TJobController : public QObject {
    Q_OBJECT
public:
    enum class TWork { None, Reading, Lookup, Filter, Export };

    explicit TJobController(QObject* parent = nullptr);
    ~TJobController() override;

    // How far the running work has come; positions are merged for a display (TProgressSignals).
    TProgressSignals& Progress() { return progress_; }
    // Whether a grid shows the rows: then they are kept whole. vorka-batch shows none: its rows keep only
    // their number cells (NumberOnlyRows). Either way the lookup only counts what it matches and leaves
    // the rows as read; the grid (TRowResults), the counts and the export ask the segment table
    // (TNumberResults) for the rows they need. Where the export keeps the rows as read (keepRowsAsRead),
    // the lookup and the filter given those very rows record what they found per row (TRowFindings), and
    // the counts and the export walk that record instead.
    void SetShowsRows(bool shows) { showsRows_ = shows; }
    // Whether every lookup is followed by the removal of repeated numbers (vorka-batch --dedupe). Where
    // nothing shows the rows and the lookup records its findings, it then judges the repeats beside its
    // own work, and the filter only takes its judgement (JudgesRepeatsInLookup).
    void SetRemovesRepeats(bool removes) { removesRepeats_ = removes; }
    // The number rule of every record added from now on (TRecordData::bStrictNumbers).
    void SetStrictNumbers(bool strict) { strictNumbers_ = strict; }
    // The workbook engines each reading and export gets; unset, the program's own chain.
    void SetEngineChain(std::function<std::unique_ptr<TWorkbookEngine>()> chain) { engineChain_ = chain; }

    // ---- the segment table. StartUp makes the work folder and runs the three steps below: the table
    // made empty, the store opened (throws ESQLiteException), then loaded on a worker, which hands over
    // the table it filled. bModArea() is true once the loader has ended, whether it found segments or
    // not.
    void StartUp();
    void CreateSegmentTable();
    void OpenSegmentStore();
    void StartSegmentLoad();
    // The table holds everything once loaded; a caller that needs no second load lets the store go.
    void CloseSegmentStore();
    // The loader hands over the table it filled when it ends: a lookup starts only once bModArea().
    const TSegmentTable* Segments() const { return objmob.get(); }
    bool bModArea() const { return bModArea_; }

    // ---- records, in list order
    // A new record for the workbook at `path`, at the end of the list; no work starts yet.
    const TFileList* Add(const QString& path);
    // Frees a record no worker holds.
    void Remove(const TFileList* record);
    int Count() const { return int(records_.size()); }
    const TFileList* At(int index) const;
    int IndexOf(const TFileList* record) const;
    TWork WorkOn(const TFileList* record) const { return running_.value(record, TWork::None); }
    bool Busy(const TFileList* record) const { return running_.contains(record); }
    bool AnyReading() const;
    // True while a lookup runs or waits for a record.
    bool AnyLookup() const;

    // ---- work. Each starts a worker that holds the record until its signal has been emitted.
    struct TReadOptions {
        qint32 fixedSheet = 0;       // the 1-based worksheet to read; 0 lets the reading choose
        bool keepRowsAsRead = false; // the export then decides from these rows while the file is unchanged
    };
    void StartReading(const TFileList* record, TReadOptions options);
    void StartReading(const TFileList* record) { StartReading(record, TReadOptions()); }
    void StartLookup(const TFileList* record);
    // Looks the record up as soon as the work now holding it has ended and been reported.
    void LookupAfterWork(const TFileList* record) { lookupAfterWork_.insert(record); }
    bool LookupWaits(const TFileList* record) const { return lookupAfterWork_.contains(record); }
    // Looks up every record not looked up yet: now where no work holds it, else once its work has ended.
    // Returns how many lookups start or wait.
    int LookUpAll();
    void StartFilter(const TFileList* record);
    void StartExport(const TFileList* record, const QString& target);

    // Stops every worker, runs their completion handlers and frees the records, then the segment table
    // and the store. Nothing starts afterwards.
    void Shutdown();

signals:
    // The reading has ended: the record is read with its worksheet and result column set, and holds
    // whatever was read. `error` is why it failed, empty on success.
    void ReadingDone(const TFileList* record, const QString& error);
    // `succeeded` is false when a lookup or filter could not handle every row; `reason` tells why.
    void LookupDone(const TFileList* record, bool succeeded, const QString& reason);
    void FilterDone(const TFileList* record, bool succeeded, const QString& reason);
    void ExportDone(const TFileList* record, bool succeeded, const QString& reason);
    // `error` tells why the store could not be read; empty when it was.
    void SegmentLoadDone(const QString& error);

private:
    friend struct TFileListProbe; // tests put the job into a state directly

    struct TRowsAsRead {
        QStringList rows;
        qint64 size = -1;
        QDateTime modified;
    };

    TFileList* Own(const TFileList* record) const;
    bool HoldsRowsAsRead(const TFileList* record) const;
    bool JudgesRepeatsInLookup(const TFileList* record) const;
    template <class Worker, class Report>
    void Run(TFileList* record, TWork work, Worker* worker, TFileState after, Report report);
    std::unique_ptr<TWorkbookEngine> MakeEngines() const;

    TProgressSignals progress_;
    bool showsRows_ = true;
    bool strictNumbers_ = false;
    bool removesRepeats_ = false;
    std::function<std::unique_ptr<TWorkbookEngine>()> engineChain_;
    std::vector<std::unique_ptr<TFileList>> records_;
    QHash<const TFileList*, TWork> running_; // records a worker holds, and what it does
    QSet<const TFileList*> lookupAfterWork_; // looked up as soon as their current work ends
    QHash<const TFileList*, TRowsAsRead> rowsAsRead_;
    std::unique_ptr<TSegmentTable> objmob;
    std::unique_ptr<TDataManager> objData;
    bool bModArea_ = false;
    bool shuttingDown_ = false;
};

#pragma once

#include "base/WindowMessages.h"
#include "engine/TAreaInfo.h"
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
class TFileList;
class TWorkerThread;

// The job without its window: the loaded-file records in list order, which worker holds each of them,
// the segment store and table, and the workers that read, look up, filter and export. The main window
// and vorka-batch both drive it; it reports by its signals, on its own thread, once a worker's body has
// ended. A record is held by at most one worker and is never removed while one holds it.
class TJobController : public QObject {
    Q_OBJECT
public:
    enum class TWork { None, Reading, Lookup, Filter, Export };

    explicit TJobController(QObject* parent = nullptr);
    ~TJobController() override;

    // Where the workers post MSG_PROGRESS.
    WindowHandle ProgressWindow = 0;
    // Whether a grid shows the rows: then the lookup keeps its results and writes them into the rows.
    // vorka-batch shows none: its rows keep only their number cells (NumberOnlyRows), the lookup only
    // counts, and the export asks the segment table (TNumberResults).
    bool ShowsRows = true;
    // The number rule of every record added from now on (TFileList::bStrictNumbers).
    bool StrictNumbers = false;
    // The workbook engines each reading and export gets; unset, the program's own chain.
    std::function<std::unique_ptr<TWorkbookEngine>()> EngineChain;

    // ---- the segment table: made empty, the store opened (throws ESQLiteException), then loaded on a
    // worker; bModArea is true once the loader has ended, whether it found segments or not.
    void CreateSegmentTable();
    void OpenSegmentStore();
    void StartSegmentLoad();
    // The table holds everything once loaded; a caller that needs no second load lets the store go.
    void CloseSegmentStore();
    const TSegmentTable* Segments() const { return objmob.get(); }
    bool bModArea = false;

    // ---- records
    // A new record for the workbook at `path`, at the end of the list; no work starts yet.
    TFileList* Add(const QString& path);
    // Frees a record no worker holds.
    void Remove(TFileList* record);
    int Count() const { return int(records_.size()); }
    TFileList* At(int index) const;
    int IndexOf(const TFileList* record) const;
    TWork WorkOn(const TFileList* record) const { return running_.value(record, TWork::None); }
    bool Busy(const TFileList* record) const { return running_.contains(record); }
    bool AnyReading() const;
    // True when a worker holds the record whose rows these are.
    bool RowsBusy(const QStringList* rows) const;

    // ---- work. Each starts a worker that holds the record until its signal has been emitted.
    struct TReadOptions {
        qint32 FixedSheet = 0;       // the 1-based worksheet to read; 0 lets the reading choose
        bool KeepRowsAsRead = false; // the export then decides from these rows while the file is unchanged
    };
    void StartReading(TFileList* record, TReadOptions options);
    void StartReading(TFileList* record) { StartReading(record, TReadOptions()); }
    void StartLookup(TFileList* record);
    // Looks the record up as soon as the work now holding it has ended and been reported.
    void LookupAfterWork(TFileList* record) { lookupAfterWork_.insert(record); }
    bool LookupWaits(const TFileList* record) const { return lookupAfterWork_.contains(record); }
    void StartFilter(TFileList* record);
    void StartExport(TFileList* record, const QString& target);

    // Stops every worker, runs their completion handlers and frees the records, then the segment table
    // and the store. Nothing starts afterwards.
    void Shutdown();

signals:
    // The reading has ended: the record is read (stat 0) with its worksheet and result column set, and
    // holds whatever was read. `error` is why it failed, empty on success.
    void ReadingDone(TFileList* record, const QString& error);
    // `succeeded` is false when a lookup or filter could not handle every row; `reason` tells why.
    void LookupDone(TFileList* record, bool succeeded, const QString& reason);
    void FilterDone(TFileList* record, bool succeeded, const QString& reason);
    void ExportDone(TFileList* record, bool succeeded, const QString& reason);
    // `error` tells why the store could not be read; empty when it was.
    void SegmentLoadDone(const QString& error);

private:
    struct TRowsAsRead {
        QStringList rows;
        qint64 size = -1;
        QDateTime modified;
    };

    template <class Worker, class Report>
    void Run(TFileList* record, TWork work, Worker* worker, Report report);
    void Release(TFileList* record);
    std::unique_ptr<TWorkbookEngine> MakeEngines() const;

    std::vector<std::unique_ptr<TFileList>> records_;
    QHash<const TFileList*, TWork> running_; // records a worker holds, and what it does
    QSet<const TFileList*> lookupAfterWork_; // looked up as soon as their current work ends
    QHash<const TFileList*, TRowsAsRead> rowsAsRead_;
    std::unique_ptr<TSegmentTable> objmob;
    std::unique_ptr<TDataManager> objData;
    bool shuttingDown_ = false;
};

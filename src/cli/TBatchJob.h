#pragma once

#include "TBatchTally.h"

#include "engine/TAreaInfo.h"
#include "sheets/TFileList.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>

#include <functional>

class TBatchOptions;
class TBatchProgress;
class TFilterMob;
class TSearchData;
class TWorkerThread;

// One workbook through the window's own workers, one after the other: TExeclOpr reads it, TSearchData
// looks its numbers up, TFilterMob removes repeated numbers when asked, TExportToExecl writes the copy.
// Each next worker starts in the completion handler of the one before, on the thread of the event loop.
class TBatchJob {
public:
    using Done = std::function<void(TBatchJob* job)>;

    TBatchJob(const QString& workbook, const QString& target, const TBatchOptions& options,
              TBatchProgress& progress);

    // Starts the reading; `done` runs once when the workbook is finished, failed or abandoned.
    void Start(Done done);
    // The segment table is loaded: the lookup may begin as soon as the reading has ended.
    void SetSegments(const TSegmentTable* segments);
    // No segment table will come: the job ends once its reading has.
    void Abandon();
    // True once `done` has run.
    bool Ended() const { return step_ == TStep::Ended; }

    // The 1-based column after which the results go, as the window's grid finds it: the last filled
    // cell of the header row or of the first data row, whichever lies further right.
    static qint32 LastUsedColumn(const QStringList& rows);

    QString Workbook; // as given on the command line
    QString Target;   // where the result goes
    QString sError;   // why the workbook failed; empty when it was done or abandoned
    bool bAbandoned = false;
    TBatchTally Tally;   // filled once the workbook is done
    double dSeconds = 0; // from the start of the reading to the end of the export

private:
    enum class TStep { Idle, Reading, Waiting, LookingUp, Filtering, Exporting, Ended };

    void ReadingDone(TWorkerThread* worker);
    void StartLookup();
    void LookupDone(const TSearchData* lookup);
    void StartFilter();
    void FilterDone(const TFilterMob* filter);
    void StartExport();
    void ExportDone(TWorkerThread* worker);
    void End(const QString& error, bool abandoned = false);
    QString Name() const;

    TFileList record_;
    // The rows as read, kept for the export so that it need not read the workbook again, and the file's
    // size and time before the reading, which tell the export whether they still hold.
    QStringList rowsAsRead_;
    qint64 sizeBeforeReading_ = -1;
    QDateTime modifiedBeforeReading_;
    qint32 sheet_;
    bool dedupe_;
    TBatchProgress& progress_;
    const TSegmentTable* segments_ = nullptr;
    bool abandoned_ = false;
    TStep step_ = TStep::Idle;
    QElapsedTimer clock_;
    Done done_;
};

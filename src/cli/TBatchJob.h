#pragma once

#include "engine/TNumberTally.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <future>

class TBatchOptions;
class TBatchProgress;
class TFileList;
class TJobController;

// One workbook through the job controller the window drives, one step after the other: it is read, its
// numbers looked up, repeated numbers removed when asked, and the copy written. Each next step starts
// when the controller reports the one before, on the thread of the event loop.
class TBatchJob : public QObject {
public:
    using Done = std::function<void(TBatchJob* job)>;

    // Adds the workbook's record to `jobs`; the job removes it when it goes.
    TBatchJob(const QString& workbook, const QString& target, const TBatchOptions& options,
              TBatchProgress& progress, TJobController& jobs);
    ~TBatchJob() override;

    // Starts the reading; `done` runs once when the workbook is finished, failed or abandoned.
    void Start(Done done);
    // The controller's segment table is loaded: the lookup may begin as soon as the reading has ended.
    void SegmentsReady();
    // No segment table will come: the job ends once its reading has.
    void Abandon();
    // True once `done` has run.
    bool Ended() const { return step_ == TStep::Ended; }

    QString Workbook() const { return workbook_; } // as given on the command line
    QString Target() const { return target_; }     // where the result goes
    // Why the workbook failed; empty when it was done or abandoned.
    QString Error() const { return error_; }
    bool Abandoned() const { return wasAbandoned_; }
    const TNumberTally& Tally() const { return tally_; } // filled once the workbook is done
    // From the start of the reading to the end of the export.
    double Seconds() const { return seconds_; }

private:
    enum class TStep { Idle, Reading, Waiting, LookingUp, Filtering, Exporting, Ended };

    void ReadingDone(const QString& error);
    void StartLookup();
    void LookupDone(bool succeeded, const QString& reason);
    void StartFilter();
    void FilterDone(bool succeeded, const QString& reason);
    void StartExport();
    void ExportDone(bool succeeded, const QString& reason);
    void End(const QString& error, bool abandoned = false);
    QString Name() const;

    QString workbook_;
    QString target_;
    QString error_;
    bool wasAbandoned_ = false; // it ended abandoned
    TNumberTally tally_;
    std::future<TNumberTally> counting_; // the tally, counted beside the export
    double seconds_ = 0;
    qint32 sheet_;
    bool dedupe_;
    TBatchProgress& progress_;
    TJobController& jobs_;
    const TFileList* record_; // owned by jobs_
    bool segmentsReady_ = false;
    bool abandoned_ = false;
    TStep step_ = TStep::Idle;
    QElapsedTimer clock_;
    Done done_;
};

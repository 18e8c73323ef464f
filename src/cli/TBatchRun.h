#pragma once

#include "TBatchOptions.h"
#include "TBatchProgress.h"
#include "engine/TNumberTally.h"

#include "jobs/TJobController.h"
#include "summary/SummaryModule.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>

#include <memory>

class TBatchJob;

// The whole batch: loads the segment table from the store in the program folder (while the first
// workbook is read), then takes the workbooks one at a time, prints a summary line for each and the
// reason for each that fails, and ends the event loop with the exit status.
class TBatchRun : public QObject {
public:
    // `savePng` draws the summary picture; it is needed only when the options ask for one.
    TBatchRun(const TBatchOptions& options, bool terminal, SummaryModule::TSavePng savePng);
    ~TBatchRun() override;

    // Begins the work; QCoreApplication::exit receives the status when it is over.
    void Start();

private:
    bool OpenStore();
    void LoadDone(const QString& error);
    void StartNext();
    QString Precheck(const QString& workbook, const QString& target) const;
    void JobDone(TBatchJob* job);
    void Report(const QString& workbook, const QString& reason);
    void PrintSummary(const TBatchJob& job);
    void PrintStats();
    bool SaveSummary();
    void Finish(int status);

    enum class TLoad { Running, Ready, Failed };

    TBatchOptions options_;
    SummaryModule::TSavePng savePng_;
    TBatchProgress progress_;
    TJobController jobs_; // before job_, which removes its record from it when it goes
    TLoad load_ = TLoad::Running;
    std::unique_ptr<TBatchJob> job_;
    qsizetype next_ = 0;    // the next workbook to take
    QSet<QString> inputs_;  // every workbook of the run, as canonical paths
    QSet<QString> written_; // results written in this run
    TNumberTally totals_;
    QString lastDone_; // the workbook done last, as given
    QElapsedTimer loadClock_;
    int done_ = 0;
    int failed_ = 0;
};

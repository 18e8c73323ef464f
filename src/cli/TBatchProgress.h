#pragma once

#include "base/TProgressSignals.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

// Shows how far the batch has come on standard error, from the progress the job controller's workers
// report (start with the count, positions, end) as the main window hears it. On a terminal one line is
// redrawn as a bar; otherwise plain lines tell when a step starts, each quarter and how long it took, on
// the clock and in processor time of the whole process (the segment load runs beside the first reading).
class TBatchProgress : public QObject {
public:
    explicit TBatchProgress(bool terminal);

    // Shows the progress reported through `progress` from now on.
    void Follow(const TProgressSignals& progress);

    // A step of one workbook begins ("reading", "looking up", ...).
    void Begin(const QString& file, const QString& step);
    // The step has ended; `detail` is added to its plain line. Returns the step's seconds.
    double End(const QString& detail = QString());
    // The step has failed; the reason is told by whoever knows it.
    void Fail();
    // A line for the plain progress only (a terminal shows the bar alone).
    void Note(const QString& text);
    // A line of its own (a reason, a note); the bar is cleared first and drawn again by the next message.
    void Line(const QString& text);
    // Clears the bar so that standard output can be written on a terminal.
    void Clear();

private:
    void Started(qint64 total);
    void Moved(qint64 position);
    void Ended();
    void Draw();
    void Write(const QString& text);

    bool terminal_;
    QTimer ticker_; // redraws the elapsed time on a terminal while a step posts nothing
    QElapsedTimer clock_;
    double cpuAtBegin_ = 0; // processor seconds of the process when the step began
    QString file_;
    QString step_;
    qint64 total_ = 0;
    qint64 position_ = 0;
    int quartersShown_ = 0;
    bool barShown_ = false;
};

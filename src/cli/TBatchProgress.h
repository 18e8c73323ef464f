#pragma once

#include "base/WindowMessages.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

// Shows how far the batch has come on standard error. The workers post MSG_PROGRESS to Handle() as they
// post it to the main window (1 start with the count, 2 position, 3 end). On a terminal one line is
// redrawn as a bar; otherwise plain lines tell when a step starts, each quarter and how long it took, on
// the clock and in processor time of the whole process (the segment load runs beside the first reading).
class TBatchProgress : public QObject {
public:
    explicit TBatchProgress(bool terminal);

    WindowHandle Handle() const { return handle_; }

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
    qintptr OnMessage(quint32 msg, qintptr wParam, qintptr lParam);
    void Draw();
    void Write(const QString& text);

    bool terminal_;
    WindowHandle handle_ = 0;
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

/*
 * Shows the progress of one step at a time on standard error, in one of two modes chosen at
 * construction. On a terminal, a single line is redrawn by a 200 ms ticker with a 30-character
 * bar. Otherwise, plain lines appear at the start, at 25, 50 and 75 percent, and at the end with
 * clock and processor time. Begin opens a step and starts its clock, the handlers connected by
 * Follow feed the total and position, and End or Fail close the step. barShown_ records whether a
 * bar is on screen, so that Clear erases it before other output.
 */
#include "TBatchProgress.h"

#include <QCoreApplication>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kBarWidth = 30;
constexpr int kRedrawMs = 200;

// Processor time of the whole process, every thread: on a busy machine it tells more than the clock.
double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // For example, 2 s and 500000000 ns give 2.5 seconds.
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

TBatchProgress::TBatchProgress(bool terminal) : terminal_(terminal)
{
    ticker_.setInterval(kRedrawMs);
    // The ticker redraws the elapsed seconds even while no position arrives.
    connect(&ticker_, &QTimer::timeout, this, [this] { Draw(); });
}

void TBatchProgress::Begin(const QString& file, const QString& step)
{
    file_ = file;
    step_ = step;
    // The counters are reset so that a previous step's total is never drawn against this step's
    // position.
    total_ = position_ = 0;
    quartersShown_ = 0;
    clock_.start();
    cpuAtBegin_ = CpuSeconds();
    if (terminal_) {
        ticker_.start();
        Draw();
    } else {
        Write(QStringLiteral("%1: %2\n").arg(file_, step_));
    }
}

double TBatchProgress::End(const QString& detail)
{
    // End without a Begin, or after Fail, reports 0 seconds.
    const double seconds = clock_.isValid() ? clock_.nsecsElapsed() / 1e9 : 0.0;
    ticker_.stop();
    if (!terminal_) {
        const QString extra = detail.isEmpty() ? QString() : QStringLiteral(", ") + detail;
        Write(QCoreApplication::translate("TBatchProgress", "%1: %2 done in %3 s (processor %4 s)%5\n")
                  .arg(file_, step_)
                  .arg(seconds, 0, 'f', 2)
                  .arg(CpuSeconds() - cpuAtBegin_, 0, 'f', 2)
                  .arg(extra));
    }
    // Invalidating the clock turns late Started, Position and Ended reports from workers into
    // no-ops until the next Begin.
    clock_.invalidate();
    total_ = position_ = 0;
    return seconds;
}

void TBatchProgress::Fail()
{
    ticker_.stop();
    // Only plain output tells of the failure, and only while a step is open. On a terminal the bar
    // is just erased.
    if (!terminal_ && clock_.isValid())
        Write(QCoreApplication::translate("TBatchProgress", "%1: %2 failed after %3 s\n")
                  .arg(file_, step_)
                  .arg(clock_.nsecsElapsed() / 1e9, 0, 'f', 2));
    Clear();
    clock_.invalidate();
    total_ = position_ = 0;
}

void TBatchProgress::Note(const QString& text)
{
    if (!terminal_)
        Write(text + QLatin1Char('\n'));
}

void TBatchProgress::Line(const QString& text)
{
    Clear();
    Write(text + QLatin1Char('\n'));
}

void TBatchProgress::Clear()
{
    if (barShown_)
        Write(QStringLiteral("\r\x1b[K"));
    barShown_ = false;
}

void TBatchProgress::Follow(const TProgressSignals& progress)
{
    connect(&progress, &TProgressSignals::Started, this, &TBatchProgress::Started);
    connect(&progress, &TProgressSignals::Position, this, &TBatchProgress::Moved);
    connect(&progress, &TProgressSignals::Ended, this, &TBatchProgress::Ended);
}

void TBatchProgress::Started(qint64 total)
{
    // Reports that arrive while no step is open are dropped.
    if (clock_.isValid())
        total_ = total;
}

void TBatchProgress::Ended()
{
    if (clock_.isValid())
        position_ = total_;
}

void TBatchProgress::Moved(qint64 position)
{
    if (!clock_.isValid())
        return;
    position_ = position;
    // Workers report often: a terminal's bar is drawn again only by the ticker, and the plain lines tell
    // only the quarters passed while the step runs.
    if (total_ <= 0 || terminal_)
        return;
    // Example: with total 1000 and position 520, 2080/1000 gives 2 quarters, so the 25% and 50%
    // lines print if not yet shown. The loop stops at 3, so 100% is never printed; End's line says
    // the step is done instead.
    const int quarters = int(qMin<qint64>(4, position_ * 4 / total_));
    for (; quartersShown_ < quarters && quartersShown_ < 3; ++quartersShown_)
        Write(QStringLiteral("%1: %2 %3%\n").arg(file_, step_).arg((quartersShown_ + 1) * 25));
}

void TBatchProgress::Draw()
{
    if (!terminal_ || !clock_.isValid())
        return;
    const double seconds = clock_.nsecsElapsed() / 1e9;
    QString line = QStringLiteral("\r%1  %2 ").arg(file_, step_);
    if (total_ > 0) {
        // Positions below zero or past the total are clamped, so position 1200 of 1000 draws 30
        // marks and 100%.
        const qint64 done = qBound<qint64>(0, position_, total_);
        // Example: 1 of 3 done gives 1*30/3 = 10 marks and 33%.
        const int filled = int(done * kBarWidth / total_);
        line += QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
                QString(kBarWidth - filled, QLatin1Char('.')) +
                QStringLiteral("] %1%").arg(done * 100 / total_, 3);
    }
    // The trailing ESC[K erases whatever is left of a longer previous line.
    line += QStringLiteral("  %1 s\x1b[K").arg(seconds, 0, 'f', 1);
    Write(line);
    barShown_ = true;
}

void TBatchProgress::Write(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // Flushed after each write so that a redraw appears at once.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

#pragma once

// Runs one worker the way the job controller does (handler attached, then Start) and collects the
// progress it reports, as (1, count) for its start, (2, position) and (3, value) for its end. A worker
// that takes a record's data gets `data` and hands it back into it.

#include "base/TProgressSignals.h"
#include "base/TWorkerThread.h"
#include "engine/TFileList.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QtTest>

#include <functional>
#include <type_traits>

using Progress = QList<QPair<qintptr, qintptr>>;

// Hears every report, none merged.
class ProgressWindow : public QObject {
public:
    ProgressWindow()
    {
        connect(&signals_, &TProgressSignals::Started, this, [this](qint64 n) { Note(1, n); });
        connect(&signals_, &TProgressSignals::Position, this, [this](qint64 n) { Note(2, n); });
        connect(&signals_, &TProgressSignals::Ended, this, [this](qint64 n) { Note(3, n); });
    }
    TProgressPoster Poster() const { return signals_.Poster(); }
    Progress seen;
    // Called with each report as it is heard.
    std::function<void(qintptr step)> onReport;

private:
    void Note(qintptr step, qint64 value)
    {
        seen.append({step, qintptr(value)});
        if (onReport)
            onReport(step);
    }
    TProgressSignals signals_{TProgressSignals::TPositions::Every};
};

namespace WorkerRun {
template <class Worker> void WaitUntilDone(Worker* worker, const std::function<void(Worker*)>& done)
{
    bool ended = false;
    worker->SetOnDone([&](TWorkerThread* finished) {
        done(static_cast<Worker*>(finished));
        ended = true;
    });
    worker->Start();
    if (!QTest::qWaitFor([&ended] { return ended; }, 60000))
        qFatal("worker did not finish");
}
} // namespace WorkerRun

// Starts the worker made by `make(progress)` and waits for its completion handler.
template <class Make> Progress RunWorker(Make make)
{
    ProgressWindow window;
    auto* worker = make(window.Poster());
    using Worker = std::remove_pointer_t<decltype(worker)>;
    WorkerRun::WaitUntilDone<Worker>(worker, [](Worker*) {});
    return window.seen;
}

// Starts the worker made by `make(progress, data)` over `data`, which holds what it hands back after.
template <class Make> Progress RunWorker(TRecordData& data, Make make)
{
    ProgressWindow window;
    auto* worker = make(window.Poster(), std::move(data));
    using Worker = std::remove_pointer_t<decltype(worker)>;
    WorkerRun::WaitUntilDone<Worker>(worker, [&data](Worker* done) { data = done->TakeData(); });
    return window.seen;
}

// How a worker that tells Ok()/Error() ended, and the progress it reported.
struct Outcome {
    Progress seen;
    bool ok = false;
    QString error = QStringLiteral("not run");
};

// Runs the worker made by `make(progress, data)` over `data`; with `stopAtStart` it is asked to stop as
// soon as it reports its row count, as a person stopping the work would.
template <class Make> Outcome RunToOutcome(TRecordData& data, Make make, bool stopAtStart = false)
{
    Outcome outcome;
    ProgressWindow window;
    auto* worker = make(window.Poster(), std::move(data));
    using Worker = std::remove_pointer_t<decltype(worker)>;
    Worker* running = worker;
    window.onReport = [&](qintptr step) {
        if (step == 1 && stopAtStart && running)
            running->RequestStop();
    };
    WorkerRun::WaitUntilDone<Worker>(worker, [&](Worker* done) {
        outcome.ok = done->Ok();
        outcome.error = done->Error();
        data = done->TakeData();
        running = nullptr;
    });
    outcome.seen = window.seen;
    return outcome;
}

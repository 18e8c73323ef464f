#pragma once

// Runs one worker the way the main window does (handler attached, then Start) and collects the
// MSG_PROGRESS messages it posts to a registered window.

#include "base/TWorkerThread.h"
#include "base/WindowMessages.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QtTest>

using Progress = QList<QPair<qintptr, qintptr>>;

class ProgressWindow : public QObject {
public:
    ProgressWindow()
    {
        handle = WindowMessages::Register(this, [this](quint32 msg, qintptr w, qintptr l) {
            if (msg == MSG_PROGRESS)
                seen.append({w, l});
            return qintptr(0);
        });
    }
    WindowHandle handle = 0;
    Progress seen;
};

// Starts the worker made by `make(handle)` and waits for its completion handler.
template <class Make> Progress RunWorker(Make make)
{
    ProgressWindow window;
    bool done = false;
    TWorkerThread* worker = make(window.handle);
    worker->SetOnDone([&done](TWorkerThread*) { done = true; });
    worker->Start();
    if (!QTest::qWaitFor([&done] { return done; }, 60000))
        qFatal("worker did not finish");
    return window.seen;
}

// How a worker that carries bOk/sError ended, and the messages it posted.
struct Outcome {
    Progress seen;
    bool ok = false;
    QString error = QStringLiteral("not run");
};

// Runs the worker made by `make(handle)`; with `stopAtStart` it is asked to stop as soon as it reports
// its row count (MSG_PROGRESS 1), as a person stopping the work would.
template <class Worker, class Make> Outcome RunToOutcome(Make make, bool stopAtStart = false)
{
    Outcome outcome;
    QObject window;
    Worker* worker = nullptr;
    const WindowHandle handle = WindowMessages::Register(&window, [&](quint32 msg, qintptr w, qintptr l) {
        if (msg != MSG_PROGRESS)
            return qintptr(0);
        if (w == 1 && stopAtStart && worker)
            worker->RequestStop();
        outcome.seen.append({w, l});
        return qintptr(0);
    });
    bool done = false;
    worker = make(handle);
    worker->SetOnDone([&](TWorkerThread*) {
        outcome.ok = worker->bOk;
        outcome.error = worker->sError;
        done = true;
        worker = nullptr;
    });
    worker->Start();
    if (!QTest::qWaitFor([&done] { return done; }, 60000))
        qFatal("worker did not finish");
    return outcome;
}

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

// Starts the worker made by `make(handle)` and waits for its completion handler, which first hands the
// worker to `inspect`.
template <class Make, class Inspect = void (*)(TWorkerThread*)>
Progress RunWorker(Make make, Inspect inspect = [](TWorkerThread*) {})
{
    ProgressWindow window;
    bool done = false;
    TWorkerThread* worker = make(window.handle);
    worker->SetOnDone([&done, &inspect](TWorkerThread* finished) {
        inspect(finished);
        done = true;
    });
    worker->Start();
    if (!QTest::qWaitFor([&done] { return done; }, 60000))
        qFatal("worker did not finish");
    return window.seen;
}

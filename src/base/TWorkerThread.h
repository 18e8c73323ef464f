#pragma once

// The one base of every background job. The creator makes the worker, attaches its completion
// handler, then calls Start(). Execute() runs on the worker's own thread; a failure escaping it is
// caught here. The completion handler then runs on the thread that created the worker (the UI thread),
// and after it the worker deletes itself. Workers never touch widgets: they report progress through
// TProgressSignals and hand their results to the completion handler.

#include <QThread>

#include <functional>

class TWorkerThread : public QThread {
    Q_OBJECT
public:
    using Completion = std::function<void(TWorkerThread* worker)>;

    TWorkerThread();
    ~TWorkerThread() override;

    // Attach before Start().
    void SetOnDone(Completion handler) { onDone_ = std::move(handler); }
    void Start();

    // Asks the body to stop at its next check of Stopping(); the completion handler still runs.
    void RequestStop() { requestInterruption(); }

    // Workers of this process that have started and whose completion handler has not run yet.
    static int RunningCount();
    // Asks every running worker to stop, waits until their bodies have ended and runs their completion
    // handlers. Called on the UI thread before the program frees what workers use.
    static void StopAll();

protected:
    virtual void Execute() = 0;
    bool Stopping() const { return isInterruptionRequested(); }

private:
    void run() final;
    void Finish();

    Completion onDone_;
    bool finished_ = false;
};

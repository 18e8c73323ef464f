#include "base/TWorkerThread.h"

#include "base/ThreadHandOver.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <exception>

namespace {

QMutex& WorkersMutex()
{
    static QMutex mutex;
    return mutex;
}

QSet<TWorkerThread*>& Workers()
{
    static QSet<TWorkerThread*> workers;
    return workers;
}

} // namespace

TWorkerThread::TWorkerThread()
{
    // The object lives on the creating thread, so the queued finished() → Finish() runs there.
    connect(this, &QThread::finished, this, &TWorkerThread::Finish, Qt::QueuedConnection);
}

TWorkerThread::~TWorkerThread()
{
    wait();
}

void TWorkerThread::Start()
{
    {
        QMutexLocker lock(&WorkersMutex());
        Workers().insert(this);
    }
    start();
}

void TWorkerThread::run()
{
    try {
        Execute();
    } catch (const std::exception&) {
        // Bodies report their own failures; an escaped one must not end the program.
    } catch (...) {
    }
    // What the body left in the worker is read by the completion handler on the creator's thread.
    ThreadHandOver::HandOver(this);
}

void TWorkerThread::Finish()
{
    if (finished_)
        return;
    finished_ = true;
    // Queued finished() and StopAll's wait() both come after the end of run().
    ThreadHandOver::TakeOver(this);
    if (onDone_)
        onDone_(this);
    {
        QMutexLocker lock(&WorkersMutex());
        Workers().remove(this);
    }
    deleteLater();
}

int TWorkerThread::RunningCount()
{
    QMutexLocker lock(&WorkersMutex());
    return int(Workers().size());
}

void TWorkerThread::StopAll()
{
    QList<TWorkerThread*> running;
    {
        QMutexLocker lock(&WorkersMutex());
        running = Workers().values();
    }
    for (TWorkerThread* worker : running)
        worker->requestInterruption();
    for (TWorkerThread* worker : running)
        worker->wait();
    // Their completion handlers run now, before the caller frees what they refer to.
    for (TWorkerThread* worker : running)
        worker->Finish();
}

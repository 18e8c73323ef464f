#include "base/TProgressSignals.h"
#include "base/TWorkerThread.h"

#include <QAtomicInt>
#include <QPointer>
#include <QtTest>

namespace {

using Progress = QList<QPair<qintptr, qintptr>>;

// Notes each report as (1, total), (2, position), (3, end) and whether it came on the owner's thread.
class ProgressLog : public QObject {
public:
    explicit ProgressLog(TProgressSignals::TPositions positions) : signals_(positions)
    {
        connect(&signals_, &TProgressSignals::Started, this, [this](qint64 n) { Note(1, n); });
        connect(&signals_, &TProgressSignals::Position, this, [this](qint64 n) { Note(2, n); });
        connect(&signals_, &TProgressSignals::Ended, this, [this](qint64 n) { Note(3, n); });
    }
    TProgressPoster Poster() const { return signals_.Poster(); }
    Progress seen;
    bool elsewhere = false; // a report came on another thread

private:
    void Note(qintptr step, qint64 value)
    {
        elsewhere = elsewhere || QThread::currentThread() != qApp->thread();
        seen.append({step, qintptr(value)});
    }
    TProgressSignals signals_;
};

class CountingWorker : public TWorkerThread {
public:
    CountingWorker(TProgressPoster progress, int rows, bool fail)
        : progress_(progress), rows_(rows), fail_(fail)
    {
    }
    QThread* bodyThread = nullptr;
    int handled = 0;

protected:
    void Execute() override
    {
        bodyThread = QThread::currentThread();
        progress_.Begin(rows_);
        for (int i = 1; i <= rows_ && !Stopping(); ++i) {
            if (fail_ && i == 3)
                throw std::runtime_error("broken row");
            handled = i;
        }
        progress_.End(handled);
    }

private:
    TProgressPoster progress_;
    int rows_;
    bool fail_;
};

} // namespace

class TestWorkers : public QObject {
    Q_OBJECT
private slots:
    void reportsArriveInOrderOnOwnerThread();
    void positionsMergeWhileWaiting();
    void reportsToGoneSignalsDoNothing();
    void completionRunsOnCreatorThreadThenWorkerIsDeleted_data();
    void completionRunsOnCreatorThreadThenWorkerIsDeleted();
    void stopAllWaitsAndRunsCompletions();
};

void TestWorkers::reportsArriveInOrderOnOwnerThread()
{
    ProgressLog log(TProgressSignals::TPositions::Every);
    QThread* poster = QThread::create([progress = log.Poster()] {
        for (int i = 0; i < 100; ++i)
            progress.At(i);
    });
    poster->start();
    poster->wait();
    delete poster;
    QTRY_COMPARE(log.seen.size(), 100);
    for (int i = 0; i < 100; ++i)
        QCOMPARE(log.seen[i].second, qintptr(i));
    QVERIFY(!log.elsewhere);
}

// Signals that take the latest position give, while their thread is busy, one position for each run of
// positions reported in a row, holding the last; starts and ends and the order stay as reported.
void TestWorkers::positionsMergeWhileWaiting()
{
    ProgressLog log(TProgressSignals::TPositions::Latest);
    const TProgressPoster progress = log.Poster();
    QThread* poster = QThread::create([progress] {
        progress.Begin(500);
        for (int i = 1; i <= 200; ++i)
            progress.At(i);
        progress.Begin(300);
        for (int i = 201; i <= 500; ++i)
            progress.At(i);
        progress.End(500);
    });
    poster->start(); // the signals' thread is in this test, not in its event loop, until the poster ends
    poster->wait();
    delete poster;
    QTRY_COMPARE(log.seen.size(), 5);
    QCOMPARE(log.seen, (Progress{{1, 500}, {2, 200}, {1, 300}, {2, 500}, {3, 500}}));

    // After a quiet spell a position goes out on its own; one close behind it comes, at the latest,
    // just before the next start or end.
    QTest::qWait(20);
    progress.At(7);
    QTRY_COMPARE(log.seen.size(), 6);
    QCOMPARE(log.seen.last(), qMakePair(qintptr(2), qintptr(7)));
    progress.At(8);
    progress.End(8);
    QTRY_COMPARE(log.seen.size(), 8);
    QCOMPARE(log.seen.mid(6), (Progress{{2, 8}, {3, 8}}));
}

// A worker may outlive the window it reports to: its reports then go nowhere, also those still queued.
void TestWorkers::reportsToGoneSignalsDoNothing()
{
    TProgressPoster progress;
    progress.At(1); // reports nowhere
    {
        ProgressLog log(TProgressSignals::TPositions::Latest);
        progress = log.Poster();
        progress.Begin(3);
        progress.At(1);
    }
    progress.At(2);
    progress.End(3);
    QTest::qWait(20);
}

void TestWorkers::completionRunsOnCreatorThreadThenWorkerIsDeleted_data()
{
    QTest::addColumn<bool>("fail");
    QTest::addColumn<int>("handled");
    QTest::newRow("success") << false << 10;
    QTest::newRow("body throws") << true << 2;
}

void TestWorkers::completionRunsOnCreatorThreadThenWorkerIsDeleted()
{
    QFETCH(bool, fail);
    QFETCH(int, handled);
    ProgressLog log(TProgressSignals::TPositions::Every);
    auto* worker = new CountingWorker(log.Poster(), 10, fail);
    QPointer<TWorkerThread> alive(worker);
    int done = 0, seenHandled = -1;
    bool onCreatorThread = false, bodyElsewhere = false;
    worker->SetOnDone([&](TWorkerThread* w) {
        auto* counting = static_cast<CountingWorker*>(w);
        ++done;
        seenHandled = counting->handled;
        onCreatorThread = QThread::currentThread() == qApp->thread();
        bodyElsewhere = counting->bodyThread != qApp->thread();
    });
    worker->Start();
    QTRY_COMPARE(done, 1);
    QVERIFY(onCreatorThread);
    QVERIFY(bodyElsewhere);
    QCOMPARE(seenHandled, handled);
    QTRY_VERIFY(alive.isNull());
    QCOMPARE(TWorkerThread::RunningCount(), 0);
    QCOMPARE(log.seen.first(), qMakePair(qintptr(1), qintptr(10)));
}

void TestWorkers::stopAllWaitsAndRunsCompletions()
{
    class Endless : public TWorkerThread {
    protected:
        void Execute() override
        {
            while (!Stopping())
                QThread::msleep(1);
        }
    };
    int done = 0;
    for (int i = 0; i < 3; ++i) {
        auto* worker = new Endless;
        worker->SetOnDone([&](TWorkerThread*) { ++done; });
        worker->Start();
    }
    QCOMPARE(TWorkerThread::RunningCount(), 3);
    TWorkerThread::StopAll();
    QCOMPARE(done, 3); // handlers ran before StopAll returned, exactly once each
    QCOMPARE(TWorkerThread::RunningCount(), 0);
    QTest::qWait(50);
    QCOMPARE(done, 3);
}

QTEST_GUILESS_MAIN(TestWorkers)
#include "tst_workers.moc"

#include "base/TWorkerThread.h"
#include "base/WindowMessages.h"

#include <QAtomicInt>
#include <QPointer>
#include <QtTest>

namespace {

using Progress = QList<QPair<qintptr, qintptr>>;

class CountingWorker : public TWorkerThread {
public:
    CountingWorker(WindowHandle window, int rows, bool fail) : window_(window), rows_(rows), fail_(fail) {}
    QThread* bodyThread = nullptr;
    int handled = 0;

protected:
    void Execute() override
    {
        bodyThread = QThread::currentThread();
        PostMessage(window_, MSG_PROGRESS, 1, rows_);
        for (int i = 1; i <= rows_ && !Stopping(); ++i) {
            if (fail_ && i == 3)
                throw std::runtime_error("broken row");
            handled = i;
        }
        PostMessage(window_, MSG_PROGRESS, 3, handled);
    }

private:
    WindowHandle window_;
    int rows_;
    bool fail_;
};

} // namespace

class TestWorkers : public QObject {
    Q_OBJECT
private slots:
    void postedMessagesArriveInOrderOnOwnerThread();
    void positionsMergeWhileWaiting();
    void sendFromWorkerBlocksForAnswer();
    void postToGoneWindowIsRefused();
    void completionRunsOnCreatorThreadThenWorkerIsDeleted_data();
    void completionRunsOnCreatorThreadThenWorkerIsDeleted();
    void stopAllWaitsAndRunsCompletions();
};

void TestWorkers::postedMessagesArriveInOrderOnOwnerThread()
{
    QObject window;
    QList<QPair<qintptr, qintptr>> seen;
    const WindowHandle handle = WindowMessages::Register(&window, [&](quint32 msg, qintptr w, qintptr l) {
        if (msg == MSG_PROGRESS && QThread::currentThread() == qApp->thread())
            seen.append({w, l});
        return qintptr(0);
    });
    QThread* poster = QThread::create([handle] {
        for (int i = 0; i < 100; ++i)
            PostMessage(handle, MSG_PROGRESS, 2, i);
    });
    poster->start();
    poster->wait();
    delete poster;
    QTRY_COMPARE(seen.size(), 100);
    for (int i = 0; i < 100; ++i)
        QCOMPARE(seen[i].second, qintptr(i));
}

// A window that takes the latest position gets, while it is busy, one position for each run of positions
// posted in a row, holding the last; every other message and the order stay as posted.
void TestWorkers::positionsMergeWhileWaiting()
{
    QObject window;
    Progress seen;
    const WindowHandle handle = WindowMessages::Register(
        &window,
        [&](quint32 msg, qintptr w, qintptr l) {
            if (msg == MSG_PROGRESS)
                seen.append({w, l});
            if (msg == MSG_SHOW_MAIN)
                seen.append({-1, -1});
            return qintptr(0);
        },
        TPositions::Latest);
    QThread* poster = QThread::create([handle] {
        PostMessage(handle, MSG_PROGRESS, 1, 500);
        for (int i = 1; i <= 200; ++i)
            PostMessage(handle, MSG_PROGRESS, 2, i);
        PostMessage(handle, MSG_SHOW_MAIN, 0, 0);
        for (int i = 201; i <= 500; ++i)
            PostMessage(handle, MSG_PROGRESS, 2, i);
        PostMessage(handle, MSG_PROGRESS, 3, 500);
    });
    poster->start(); // the window's thread is in this test, not in its event loop, until the poster ends
    poster->wait();
    delete poster;
    QTRY_COMPARE(seen.size(), 5);
    QCOMPARE(seen, (Progress{{1, 500}, {2, 200}, {-1, -1}, {2, 500}, {3, 500}}));

    // After a quiet spell a position goes out on its own; one close behind it comes, at the latest,
    // just before the next message.
    QTest::qWait(20);
    PostMessage(handle, MSG_PROGRESS, 2, 7);
    QTRY_COMPARE(seen.size(), 6);
    QCOMPARE(seen.last(), qMakePair(qintptr(2), qintptr(7)));
    PostMessage(handle, MSG_PROGRESS, 2, 8);
    PostMessage(handle, MSG_PROGRESS, 3, 8);
    QTRY_COMPARE(seen.size(), 8);
    QCOMPARE(seen.mid(6), (Progress{{2, 8}, {3, 8}}));
}

void TestWorkers::sendFromWorkerBlocksForAnswer()
{
    QObject window;
    const WindowHandle handle = WindowMessages::Register(&window, [](quint32 msg, qintptr w, qintptr l) {
        return msg == MSG_SHOW_MAIN ? w + l : qintptr(-1);
    });
    QCOMPARE(SendMessage(handle, MSG_SHOW_MAIN, 1, 1), qintptr(2)); // same thread: direct
    qintptr answer = 0;
    QThread* sender = QThread::create([&] { answer = SendMessage(handle, MSG_SHOW_MAIN, 2, 3); });
    sender->start();
    QTRY_VERIFY(sender->isFinished());
    delete sender;
    QCOMPARE(answer, qintptr(5));
}

void TestWorkers::postToGoneWindowIsRefused()
{
    WindowHandle handle;
    {
        QObject window;
        handle = WindowMessages::Register(&window, [](quint32, qintptr, qintptr) { return qintptr(0); });
        QVERIFY(PostMessage(handle, MSG_PROGRESS, 1, 1));
    }
    QVERIFY(!PostMessage(handle, MSG_PROGRESS, 1, 1));
    QCOMPARE(SendMessage(handle, MSG_SHOW_MAIN, 1, 1), qintptr(0));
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
    QObject window;
    QList<qintptr> starts;
    const WindowHandle handle = WindowMessages::Register(&window, [&](quint32, qintptr w, qintptr) {
        starts.append(w);
        return qintptr(0);
    });
    auto* worker = new CountingWorker(handle, 10, fail);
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
    QCOMPARE(starts.first(), qintptr(1));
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

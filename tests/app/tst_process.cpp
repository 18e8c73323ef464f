#include "EndsWithTest.h"
#include "PrivateHome.h"

#include "desktop/TSingleInstance.h"
#include "base/VorkaVersion.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <future>

#include <signal.h>

namespace {

const QString kProgram = QStringLiteral(VORKA_BIN_DIR "/vorka");

// Starts the program with the private home's environment, boxes answered by "cancel" and recorded.
std::unique_ptr<QProcess> StartProgram(const PrivateHome& home, const QString& program = kProgram)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VORKA_TEST_MSGBOX_ANSWER", "cancel");
    env.insert("VORKA_TEST_MSGBOX_LOG", home.Path("app") + "/boxes.txt");
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    EndsWithTest(*process);
    process->start(program, {});
    return process;
}

bool WaitForFile(const QString& path, int ms = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(path)) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

void Stop(QProcess& process)
{
    process.kill();
    process.waitForFinished(5000);
}

} // namespace

class TestProcess : public QObject {
    Q_OBJECT
private slots:
    void guardPassesTheShowMessage();
    void secondStartEndsAndFirstRuns();
    void lockOfCrashedCopyIsTakenOver();
    void failingStartupStepIsShown();
    void stopSignalEndsTheProgram_data();
    void stopSignalEndsTheProgram();
};

void TestProcess::guardPassesTheShowMessage()
{
    PrivateHome home;
    TSingleInstance first(home.Path("run"));
    QVERIFY(first.Acquire());
    QList<QList<qintptr>> received;
    QVERIFY(first.Listen([&](quint32 msg, qintptr w, qintptr l) {
        received.append({qintptr(msg), w, l});
        return qintptr(0);
    }));

    TSingleInstance second(home.Path("run"));
    QVERIFY(!second.Acquire());
    std::future<bool> told =
        std::async(std::launch::async, [&second] { return second.NotifyRunningCopy(5000); });
    QTRY_VERIFY(told.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    QVERIFY(told.get());
    QCOMPARE(received, (QList<QList<qintptr>>{{qintptr(MSG_SHOW_MAIN), 1, 1}}));
}

void TestProcess::secondStartEndsAndFirstRuns()
{
    PrivateHome home;
    auto first = StartProgram(home);
    QVERIFY(first->waitForStarted());
    QVERIFY(WaitForFile(home.Path("run") + "/vorkaclient.socket"));

    // The same file, then a renamed copy in another folder.
    const QString copy = home.Path("home") + "/abc.def";
    QVERIFY(QFile::copy(kProgram, copy));
    for (const QString& program : {kProgram, copy}) {
        auto second = StartProgram(home, program);
        QVERIFY(second->waitForFinished(30000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
    }
    QVERIFY(!QFileInfo::exists(home.Desktop() + "/abc.def.desktop"));
    QCOMPARE(PrivateHome::ReadText(home.Path("app") + "/boxes.txt"), QString());
    Stop(*first);
}

void TestProcess::lockOfCrashedCopyIsTakenOver()
{
    PrivateHome home;
    auto crashed = StartProgram(home);
    QVERIFY(WaitForFile(home.Path("run") + "/vorkaclient.socket"));
    ::kill(pid_t(crashed->processId()), SIGKILL);
    QVERIFY(crashed->waitForFinished(30000));
    QVERIFY(QFileInfo::exists(home.Path("run") + "/vorkaclient"));

    auto next = StartProgram(home);
    QVERIFY(next->waitForStarted());
    // The next copy holds the lock (its process id heads the lock file) before a third one starts.
    const QString lockOwner = QString::number(next->processId()) + '\n';
    QTRY_VERIFY_WITH_TIMEOUT(PrivateHome::ReadText(home.Path("run") + "/vorkaclient").startsWith(lockOwner),
                             60000);
    auto third = StartProgram(home);
    QVERIFY(third->waitForFinished(30000));
    QCOMPARE(third->exitCode(), 0);
    QCOMPARE(next->state(), QProcess::Running);
    Stop(*next);
}

void TestProcess::failingStartupStepIsShown()
{
    PrivateHome home;
    // A file where the store's folder should be: the store cannot be opened. (A desktop that takes no
    // launcher only goes to the log.)
    const QString store = home.Path("app") + "/Data/hddata.db";
    QFile::remove(home.Path("app") + "/Data");
    PrivateHome::WriteText(home.Path("app") + "/Data", "a file where the store's folder should be");
    auto program = StartProgram(home);
    const QString boxes = home.Path("app") + "/boxes.txt";
    QVERIFY(WaitForFile(boxes));
    QTRY_VERIFY(PrivateHome::ReadText(boxes).endsWith('\n'));
    const QStringList fields = PrivateHome::ReadText(boxes).trimmed().split('\t');
    QCOMPARE(fields.size(), 3);
    QCOMPARE(fields[0], QString("3"));
    QCOMPARE(fields[1], "vorka v" + VorkaVersion::Short());
    QVERIFY2(fields[2].contains(store), qPrintable(fields[2]));
    // The window opens all the same.
    QVERIFY(!program->waitForFinished(500));
    Stop(*program);
}

void TestProcess::stopSignalEndsTheProgram_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("state");
    // idle: the window shown with nothing to do; loading: the real segment store still being read;
    // box: a start-up failure's box waiting for a person.
    QTest::newRow("TERM idle") << int(SIGTERM) << "idle";
    QTest::newRow("INT idle") << int(SIGINT) << "idle";
    QTest::newRow("HUP idle") << int(SIGHUP) << "idle";
    QTest::newRow("TERM loading") << int(SIGTERM) << "loading";
    QTest::newRow("HUP loading") << int(SIGHUP) << "loading";
    QTest::newRow("TERM box") << int(SIGTERM) << "box";
}

void TestProcess::stopSignalEndsTheProgram()
{
    QFETCH(int, signal);
    QFETCH(QString, state);
    PrivateHome home(state == "loading" ? PrivateHome::Store::Real : PrivateHome::Store::Small);
    if (state == "box") {
        QFile::remove(home.Path("app") + "/Data");
        PrivateHome::WriteText(home.Path("app") + "/Data", "a file where the store's folder should be");
    }
    std::unique_ptr<QProcess> program;
    if (state == "box") {
        // No answer given: the box stays open until someone closes it.
        program = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("VORKA_TEST_MSGBOX_ANSWER");
        program->setProcessEnvironment(env);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        EndsWithTest(*program);
        program->start(kProgram, {});
    } else {
        program = StartProgram(home);
    }
    // The window's start-up has made the temp folder; the window then loads the store or waits.
    QVERIFY(WaitForFile(home.Path("app") + "/temp"));
    if (state != "loading")
        QTest::qWait(1000);
    QCOMPARE(program->state(), QProcess::Running);

    ::kill(pid_t(program->processId()), signal);
    // Bounded, not timed: a slow machine may take a while to stop the workers.
    const bool ended = program->waitForFinished(60000);
    if (!ended)
        Stop(*program);
    QVERIFY2(ended, "still running a minute after the signal");
    // It ended on its own, as the exit command ends it, and asked nothing.
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
    QCOMPARE(PrivateHome::ReadText(home.Path("app") + "/boxes.txt"), QString());
    QCOMPARE(QDir(home.Path("app") + "/temp").entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
}

QTEST_GUILESS_MAIN(TestProcess)
#include "tst_process.moc"

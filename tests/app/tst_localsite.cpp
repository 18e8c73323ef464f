/*
 * Tests how TLocalSite starts a local site process and reuses one already running. At start a fake
 * vorka-site script is written that records the arguments it is run with into an args file beside
 * itself, so a test can tell whether a start was tried and how. The reuse test runs the real
 * program from VORKA_BIN_DIR instead. XDG_DATA_HOME is pointed into the temporary folder before
 * any test, which places the site's pid file there. FreePort gives each test its own loopback
 * port.
 */
#include "app/TLocalSite.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Listening on port 0 makes the system pick an unused port. The probe closes on return, so the
// port is free but not held for the caller.
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// An unopenable or missing file yields an empty array, so a test can poll a file that does not
// exist yet.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestLocalSite : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void otherAddressStartsNothing();
    void startedWithAnArgumentVector();
    void startedOnceThenReused();
    void siteOfAnotherUserIsNotUsed();

private:
    QTemporaryDir dir;
    QString fakeFolder; // holds a vorka-site that only notes its arguments
};

void TestLocalSite::initTestCase()
{
    // Set once before any test, so every later pid-file path under dir holds for the rest of the
    // run.
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8()); // the real site's folder goes here
    fakeFolder = dir.filePath("fake");
    QVERIFY(QDir().mkpath(fakeFolder));
    QFile fake(fakeFolder + "/vorka-site");
    QVERIFY(fake.open(QIODevice::WriteOnly));
    // The script writes each argument on its own line, each ending in a newline, into args in its
    // own folder.
    fake.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\n");
    fake.close();
    // Without the owner execute bit the script could not be started as a program.
    fake.setPermissions(fake.permissions() | QFile::ExeOwner);
}

void TestLocalSite::otherAddressStartsNothing()
{
    // The service address is a free loopback port and VORKA_APP_DIR names the fake script.
    // EnsureRunning must still return true, yet no args file may appear within 300 ms.
    qputenv("VORKA_SERVICE_URL", QStringLiteral("http://127.0.0.1:%1/").arg(FreePort()).toUtf8());
    qputenv("VORKA_APP_DIR", fakeFolder.toUtf8());
    QVERIFY(TLocalSite::EnsureRunning(300));
    QTest::qWait(300);
    QVERIFY(!QFile::exists(fakeFolder + "/args"));
    // Unset again so the later tests see neither variable.
    qunsetenv("VORKA_SERVICE_URL");
    qunsetenv("VORKA_APP_DIR");
}

void TestLocalSite::startedWithAnArgumentVector()
{
    const quint16 port = FreePort();
    // The fake never listens, so EnsureAt returns false within 300 ms. The script must still have
    // run with serve, --listen, host:port, --idle-exit and 600, one per line.
    QVERIFY(!TLocalSite::EnsureAt(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), fakeFolder, 300));
    // The script makes the file before it fills it: wait for the whole of it.
    QTRY_COMPARE_WITH_TIMEOUT(
        ReadFile(fakeFolder + "/args"),
        "serve\n--listen\n127.0.0.1:" + QByteArray::number(port) + "\n--idle-exit\n600\n", 30000);
}

void TestLocalSite::startedOnceThenReused()
{
    const QUrl address(QStringLiteral("http://127.0.0.1:%1/").arg(FreePort()));
    // This starts the real site; it may take up to 30 s to answer.
    QVERIFY(TLocalSite::EnsureAt(address, QStringLiteral(VORKA_BIN_DIR), 30000));
    // The path follows from the XDG_DATA_HOME set in initTestCase.
    const QString pidFile = dir.filePath("data/vorka/site/site.pid");
    // The whole line, not only the file the site has opened.
    QVERIFY(QTest::qWaitFor([&] { return ReadFile(pidFile).endsWith('\n'); }, 30000));
    const QByteArray pid = ReadFile(pidFile);
    // A second call at the same address must find the running site. If the pid file is unchanged
    // 300 ms later, no new process rewrote it.
    QVERIFY(TLocalSite::EnsureAt(address, QStringLiteral(VORKA_BIN_DIR), 30000));
    QTest::qWait(300);
    QCOMPARE(ReadFile(pidFile), pid); // the running site was used, none started beside it
    // The site's own stop command must exit with 0, and afterwards nothing may answer at the
    // address.
    QCOMPARE(QProcess::execute(QStringLiteral(VORKA_BIN_DIR "/vorka-site"), {"stop"}), 0);
    QVERIFY(!TLocalSite::Answers(address.host(), quint16(address.port()), 300));
}

// Another user of the machine who took this user's address first does not get to serve this user.
void TestLocalSite::siteOfAnotherUserIsNotUsed()
{
    // Only root may switch the forked child to uid and gid 65534.
    if (::getuid() != 0)
        QSKIP("taking another user's identity needs root");
    const quint16 port = FreePort();
    // Through the pipe the child tells the parent that its socket listens, before the parent
    // checks the port.
    int ready[2];
    QVERIFY(::pipe(ready) == 0);
    const pid_t other = ::fork();
    QVERIFY(other >= 0);
    if (other == 0) {
        // The group is set before the user, because once the user id is dropped, setgid would be
        // refused.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        // The child binds the test's loopback port, so TLocalSite finds a listener that belongs to
        // another user.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 4) != 0)
            ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        ::sleep(30);
        ::_exit(0);
    }
    char byte = 0;
    // This blocks until the child's byte arrives.
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
    // ListenerOwner reports the uid of the process that listens on the port, here the child's
    // 65534.
    QCOMPARE(TLocalSite::ListenerOwner(port), qint64(65534));
    // The port is held by another user's listener, so EnsureAt must return false rather than use
    // that listener.
    QVERIFY(!TLocalSite::EnsureAt(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), fakeFolder, 300));
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

// QTEST_MAIN creates the application object and runs the private slots in the order they are
// declared.
QTEST_MAIN(TestLocalSite)
#include "tst_localsite.moc"

// The deployment a vendor runs: nginx serving a published site folder (static files with caching
// headers, private files refused) and passing the contact and feedback actions to vorka-site. nginx runs
// here as the current user on a loopback port, with its own prefix and temporary folders.

#include "EndsWithTest.h"

#include "base/BuiltinSettings.h"
#include "base/TProgressSignals.h"
#include "net/Crc32.h"
#include "net/TDownIdHttp.h"
#include "net/TGetHttp.h"
#include "net/THttpCreate.h"
#include "net/newdes.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Started both as the server and, with the nginx-config argument, to print the server block nginx
// includes.
const QString kSite = QStringLiteral(VORKA_BIN_DIR "/vorka-site");
const QString kNginx = QStringLiteral("/usr/sbin/nginx");

// Returns an empty array when the file cannot be opened, so a missing file and an empty one look
// the same to the checks.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates parent folders first; a failed or short write aborts the whole run through qFatal rather
// than failing one case.
void WriteFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Port 0 lets the system choose a free loopback port, released again when probe is destroyed on
// return; another process may take it before nginx binds it, hence the retries in initTestCase.
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct TReply {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// HTTP/1.0 makes the server close the connection after the reply, which ends the read loop; a
// connection not made within 5 s gives a reply with status 0.
TReply Get(quint16 port, const QByteArray& target)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray reply;
    // Reads until the peer closes or 5 s pass without data; the final readAll takes bytes that
    // arrived together with the close.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        reply += socket.readAll();
    reply += socket.readAll();
    const qsizetype split = reply.indexOf("\r\n\r\n");
    // The status is the three characters after "HTTP/1.1 ", e.g. "HTTP/1.1 404 Not Found" gives
    // 404; a short or empty reply gives 0. Without a blank line the head is the whole reply and
    // the body empty.
    return {reply.mid(9, 3).toInt(), reply.left(split), split < 0 ? QByteArray() : reply.mid(split + 4)};
}

// Reverses the site's stream cipher with the built-in configuration key, the same key used to
// encipher the published file at 725.
QByteArray Decipher(QByteArray stream)
{
    QByteArray plain;
    newdes::DecipherStream(stream, plain, BuiltinSettings::Value(Builtin::ConfigKey).toUtf8());
    return plain;
}

} // namespace

class TestNginx : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void documentFetchThroughNginx();
    void packageDownloadThroughNginx();
    void contactRequestThroughNginx();
    void feedbackThroughNginx();
    void privateFilesRefused_data();
    void privateFilesRefused();

private:
    // Holds the site root, the nginx prefix and downloads; all of it is removed with the test
    // object.
    QTemporaryDir dir;
    QString root;
    QProcess site;
    QProcess nginx;
    // Stays 0 until nginx answers on a port; every test addresses nginx through it.
    quint16 nginxPort = 0;
};

void TestNginx::initTestCase()
{
    QVERIFY2(QFile::exists(kNginx), "nginx is not installed (scripts/setup installs it)");
    root = dir.filePath("site");
    EndsWithTest(site);
    // Port 0 lets vorka-site choose its port; it reports its address on the first line of its
    // output.
    site.start(kSite, {"--listen", "127.0.0.1:0", "--root", root});
    // The line may come in pieces: wait for all of it.
    QVERIFY(site.waitForStarted() && QTest::qWaitFor([this] { return site.canReadLine(); }, 30000));
    const QByteArray line = site.readLine();
    const QByteArray sitePort = line.mid(line.indexOf("127.0.0.1:") + 10).split('/').first();
    QVERIFY2(sitePort.toUInt() > 0, line.constData());
    // A 100000-byte package served as a static file for the download test.
    WriteFile(root + "/soft/kvne.zip", QByteArray("PK companion package ") + QByteArray(100000, 'z'));
    // A package name linking to the plain config.xml, which privateFilesRefused expects nginx not
    // to serve.
    QVERIFY(QFile::link(root + "/soft/kwep/config.xml", root + "/soft/plain.zip"));

    // A free port can be taken by another process before nginx binds it: a few tries.
    const QString prefix = dir.filePath("nginx");
    // The temporary folders named in nginx.conf, made before nginx starts.
    for (const QString sub : {"body", "proxy", "fastcgi", "uwsgi", "scgi"})
        QVERIFY(QDir().mkpath(prefix + "/" + sub));
    for (int attempt = 0; attempt < 3 && nginxPort == 0; ++attempt) {
        const quint16 port = FreePort();
        QProcess config;
        // vorka-site prints the server block for this root, listen address and upstream site
        // address; its output becomes server.conf.
        config.start(kSite,
                     {"nginx-config", "--root", root, "--listen", QStringLiteral("127.0.0.1:%1").arg(port),
                      "--site", "127.0.0.1:" + QString::fromLatin1(sitePort)});
        QVERIFY(config.waitForFinished(10000));
        QCOMPARE(config.exitCode(), 0);
        WriteFile(prefix + "/server.conf", config.readAllStandardOutput());
        // One process in the foreground, as whoever runs the test; every path inside the prefix.
        WriteFile(
            prefix + "/nginx.conf",
            QStringLiteral("daemon off;\nmaster_process off;\npid %1/nginx.pid;\nerror_log %1/error.log;\n"
                           "events { worker_connections 64; }\n"
                           "http {\n    access_log %1/access.log;\n"
                           "    client_body_temp_path %1/body;\n    proxy_temp_path %1/proxy;\n"
                           "    fastcgi_temp_path %1/fastcgi;\n    uwsgi_temp_path %1/uwsgi;\n"
                           "    scgi_temp_path %1/scgi;\n    include %1/server.conf;\n}\n")
                .arg(prefix)
                .toUtf8());
        // Merged channels let the failure message at 682 show nginx's own output together with its
        // error log.
        nginx.setProcessChannelMode(QProcess::MergedChannels);
        nginx.start(kNginx, {"-p", prefix, "-c", prefix + "/nginx.conf", "-e", prefix + "/error.log"});
        QVERIFY(nginx.waitForStarted());
        // Any reply with a status counts as up. If nginx gives none within 10 s yet still runs, a
        // port clash is not the cause and the loop stops; if it has exited, another port is tried.
        if (QTest::qWaitFor([port] { return Get(port, "/").status != 0; }, 10000))
            nginxPort = port;
        else if (nginx.state() != QProcess::NotRunning)
            break;
    }
    QVERIFY2(nginxPort > 0, (nginx.readAll() + ReadFile(prefix + "/error.log")).constData());
}

void TestNginx::cleanupTestCase()
{
    // nginx stops first, then vorka-site behind it.
    for (QProcess* process : {&nginx, &site}) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            QVERIFY(process->waitForFinished(10000));
        }
    }
}

void TestNginx::documentFetchThroughNginx()
{
    // The callback may come on another thread, so the body and flag are shared pointers guarded by
    // a mutex; they stay valid if the callback arrives after the wait has given up.
    const auto fetch = [this] {
        auto body = std::make_shared<QByteArray>();
        auto lock = std::make_shared<QMutex>();
        auto done = std::make_shared<bool>(false);
        THttpCreate::Create(QStringLiteral("http://127.0.0.1:%1/soft/kwep/config.txt").arg(nginxPort),
                            [body, lock, done](QByteArray& SLRtn) {
                                QMutexLocker locker(lock.get());
                                *body = SLRtn;
                                *done = true;
                            });
        const bool ended = QTest::qWaitFor(
            [&] {
                QMutexLocker locker(lock.get());
                return *done;
            },
            30000);
        if (!ended)
            qWarning("the fetch did not end");
        QMutexLocker locker(lock.get());
        // After a timeout this returns whatever body was set, empty if none, so the comparison
        // that follows fails.
        return *body;
    };
    // Not published yet: nginx asks vorka-site, which enciphers config.xml.
    const QByteArray xml = ReadFile(root + "/soft/kwep/config.xml");
    QVERIFY(!xml.isEmpty());
    // With no config.txt published yet, a match with the deciphered config.xml shows the reply
    // came from vorka-site.
    QCOMPARE(Decipher(fetch()), xml);
    // Published: the static file itself, to be checked again on every fetch.
    const QByteArray published =
        "<config><version><brelm ver=\"1.6\" info=\"经由 nginx\"></brelm></version></config>";
    // Once the enciphered file exists nginx serves it directly; the next fetch must return the new
    // content, which vorka-site would not derive from config.xml.
    WriteFile(root + "/soft/kwep/config.txt",
              newdes::EncipherStream(published, BuiltinSettings::Value(Builtin::ConfigKey).toUtf8()));
    QCOMPARE(Decipher(fetch()), published);
    QVERIFY(Get(nginxPort, "/soft/kwep/config.txt").head.contains("Cache-Control: no-cache"));
}

void TestNginx::packageDownloadThroughNginx()
{
    const QString target = dir.filePath("download/kvne.zip");
    QDir().mkpath(QFileInfo(target).absolutePath());
    auto* worker =
        new TDownIdHttp(TProgressPoster(), QStringLiteral("http://127.0.0.1:%1/soft/kvne.zip").arg(nginxPort),
                        target, false, GetFileCrc(root + "/soft/kvne.zip"), 1, false, QString());
    qint8 outcome = 0;
    bool done = false;
    worker->SetOnDone([&](TWorkerThread* finished) {
        outcome = static_cast<TDownIdHttp*>(finished)->iStat;
        done = true;
    });
    worker->Start();
    QVERIFY(QTest::qWaitFor([&] { return done; }, 30000));
    QCOMPARE(outcome, qint8(2));
    QCOMPARE(ReadFile(target), ReadFile(root + "/soft/kvne.zip"));
    // A raw GET checks nginx's caching headers for packages, which differ from the no-cache config
    // file.
    const TReply reply = Get(nginxPort, "/soft/kvne.zip");
    QVERIFY2(reply.head.contains("Cache-Control: public, max-age=3600"), reply.head.constData());
    QVERIFY(reply.head.contains("ETag: "));
}

void TestNginx::contactRequestThroughNginx()
{
    auto* worker =
        new TGetHttp(QStringLiteral("http://127.0.0.1:%1/http.aspx?action=contact&user=vask").arg(nginxPort));
    QString text;
    bool done = false;
    worker->SetOnDone([&](TWorkerThread* finished) {
        text = static_cast<TGetHttp*>(finished)->DataString();
        done = true;
    });
    worker->Start();
    QVERIFY(QTest::qWaitFor([&] { return done; }, 30000));
    // The contact answer has five '|'-separated fields, the first being the built-in admin
    // contact.
    QCOMPARE(text.split(QLatin1Char('|')).size(), 5);
    QCOMPARE(text.split(QLatin1Char('|')).first(), BuiltinSettings::Value(Builtin::AdminContact));
}

void TestNginx::feedbackThroughNginx()
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), nginxPort);
    QVERIFY(socket.waitForConnected(5000));
    // The form-encoded UTF-8 of "经由 nginx", with "+" for the space; the feedback file must end
    // with a tab and the decoded text.
    const QByteArray body = "text=%E7%BB%8F%E7%94%B1+nginx";
    socket.write("POST /http.aspx?action=Opinion&u=0A1B2C3D4E5F6071 HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                 "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray reply;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        reply += socket.readAll();
    // nginx answers this HTTP/1.0 request with an HTTP/1.1 status line.
    QVERIFY2(reply.startsWith("HTTP/1.1 200"), reply.constData());
    QVERIFY(ReadFile(root + "/feedback.txt").endsWith("\t经由 nginx\n"));
}

void TestNginx::privateFilesRefused_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("plain document") << QByteArray("/soft/kwep/config.xml");
    QTest::newRow("plain document, encoded") << QByteArray("/soft/kwep/config%2Exml");
    QTest::newRow("plain document behind a package name") << QByteArray("/soft/plain.zip");
    QTest::newRow("contacts") << QByteArray("/contacts.txt");
    QTest::newRow("contacts by dot-dot") << QByteArray("/soft/../contacts.txt");
    QTest::newRow("contacts by encoded dot-dot") << QByteArray("/soft/%2e%2e/contacts.txt");
    QTest::newRow("feedback") << QByteArray("/feedback.txt");
    QTest::newRow("log") << QByteArray("/site.log");
    QTest::newRow("pid file") << QByteArray("/site.pid");
    QTest::newRow("hidden file") << QByteArray("/soft/.hidden.zip");
}

void TestNginx::privateFilesRefused()
{
    QFETCH(QByteArray, target);
    // Written before every row, so the hidden file exists whatever rows run or in what order.
    WriteFile(root + "/soft/.hidden.zip", "hidden");
    const TReply reply = Get(nginxPort, target);
    // 400, 403 and 404 all count as refusals, since a malformed or escaping path and a forbidden
    // file may be turned away with different statuses.
    QVERIFY2(reply.status == 404 || reply.status == 400 || reply.status == 403,
             QByteArray::number(reply.status).constData());
    // No body may carry content from the private files: config markup, contact entries, the hidden
    // file, log lines or feedback text.
    for (const QByteArray& secret : {QByteArray("<config"), QByteArray("vask="), QByteArray("hidden"),
                                     QByteArray(" GET /"), QByteArray("经由")})
        QVERIFY(!reply.body.contains(secret));
}

QTEST_GUILESS_MAIN(TestNginx)
#include "tst_nginx.moc"

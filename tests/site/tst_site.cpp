/*
 * Drives the vorka-site program as a child process, through its HTTP interface and its publish
 * command, and checks what it serves, refuses, logs and keeps. One site is started in initTestCase
 * on a fresh folder inside a temporary directory, and all the slots share it. Qt runs the slots in
 * declared order, so later slots see files that earlier ones changed, such as the edited
 * config.xml and the lines in feedback.txt. Request sends one HTTP/1.0 request through QTcpSocket.
 * Exchange uses a raw socket so it can send bytes slowly and time how the site cuts a client off.
 * Tests that need other settings start a second site on another temporary folder.
 */
#include "EndsWithTest.h"
#include "base/BuiltinSettings.h"
#include "net/Crc32.h"
#include "TPackageSigner.h"
#include "net/TTrustedPackage.h"
#include "net/TXMLTagParser.h"
#include "net/newdes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Path to the site binary, in the directory the build defines as VORKA_BIN_DIR.
const QString kSite = QStringLiteral(VORKA_BIN_DIR "/vorka-site");

// Whole content of a file, or an empty array when it cannot be opened, so a missing file reads as
// empty.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Missing parent folders are created first. Any failed open or short write aborts the whole run,
// since later checks would otherwise read files that were never written.
void WriteFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

struct TReply {
    // Stays 0 when no connection was made or no status line came back.
    int status = 0;
    QByteArray body;
};

// One request written as given (nothing normalised on the way), HTTP/1.0 so the site closes after it.
TReply Request(quint16 port, const QByteArray& method, const QByteArray& target, const QByteArray& body = {})
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    // A failed connect gives status 0 and an empty body.
    if (!socket.waitForConnected(5000))
        return {};
    // Only Host is sent. Content-Type and Content-Length are added only for a non-empty body, so a
    // POST with an empty body goes out without a length.
    QByteArray request = method + ' ' + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    if (!body.isEmpty())
        request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\n";
    socket.write(request + "\r\n" + body);
    QByteArray reply;
    // HTTP/1.0 makes the site close after replying, so reading until the disconnect, or until 5 s
    // pass with no data, gathers the whole reply.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        reply += socket.readAll();
    // Picks up bytes that arrived together with the close.
    reply += socket.readAll();
    const qsizetype split = reply.indexOf("\r\n\r\n");
    // The status is the three characters after "HTTP/1.x ", e.g. "HTTP/1.0 404 Not Found" gives
    // 404. The body is everything after the first blank line, and empty when there is none.
    return {reply.mid(9, 3).toInt(), split < 0 ? QByteArray() : reply.mid(split + 4)};
}

// Starts vorka-site on a free port with `arguments`; its port, 0 when it did not come up.
quint16 StartSite(QProcess& site, const QStringList& arguments)
{
    site.setProgram(kSite);
    // Port 0 lets the system pick a free port, which the site reports in its first line of output.
    site.setArguments(QStringList{"--listen", "127.0.0.1:0"} + arguments);
    EndsWithTest(site);
    site.start();
    // The line may come in pieces: wait for all of it.
    if (!site.waitForStarted() || !QTest::qWaitFor([&site] { return site.canReadLine(); }, 30000))
        return 0;
    const QByteArray line = site.readLine();
    // Any other first line counts as a failed start.
    if (!line.startsWith("vorka-site: listening on http://127.0.0.1:"))
        return 0;
    return quint16(line.mid(line.indexOf("127.0.0.1:") + 10).split('/').first().toUInt());
}

// Writes `request`: its first `atOnce` bytes at once, the rest in pieces of `piece` bytes `pause` ms
// apart (all at once when piece is 0); stops writing when the site closes. Then reads until the site
// closes or 10 s have passed. The status (0: closed without a reply), the body, and when it ended.
struct TExchange {
    int status = 0;
    QByteArray body;
    qint64 ms = 0;
};

// Raw POSIX sockets are used instead of QTcpSocket so that writes go out in exact pieces and a
// close by the site can be seen between them.
TExchange Exchange(quint16 port, const QByteArray& request, qsizetype atOnce = -1, int piece = 0,
                   int pause = 0)
{
    // The clock starts before connecting, so ms and the 10 s read limit both include the time
    // spent writing.
    QElapsedTimer clock;
    clock.start();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect returns status 0, the same as a close without a reply.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return {};
    }
    const auto writeAll = [fd](const QByteArray& bytes) {
        for (qsizetype at = 0; at < bytes.size();) {
            // MSG_NOSIGNAL stops a send to a socket the site has closed from raising SIGPIPE and
            // killing the test. The failed send ends the writing instead.
            const ssize_t n = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += n;
        }
        return true;
    };
    // With a negative atOnce or a zero piece, everything goes in the first write. E.g. the slow
    // header row has atOnce 0 and piece 1, so nothing goes first and then one byte every 500 ms.
    const qsizetype first = atOnce < 0 || piece == 0 ? request.size() : atOnce;
    bool open = writeAll(request.left(first));
    for (qsizetype at = first; open && at < request.size(); at += piece) {
        // Waiting up to pause ms for POLLRDHUP both spaces out the pieces and notices that the
        // site hung up. Any event ends the writing.
        pollfd closed{fd, POLLRDHUP, 0};
        if (::poll(&closed, 1, pause) > 0)
            break;
        open = writeAll(request.mid(at, piece));
    }
    QByteArray reply;
    char buffer[65536];
    // Reading shares the 10 s budget with writing: each poll waits only for what is left of it.
    while (clock.elapsed() < 10000) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, int(10000 - clock.elapsed())) <= 0)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // 0 from recv means the site closed the connection, which ends the reply.
        if (n <= 0)
            break;
        reply.append(buffer, n);
    }
    ::close(fd);
    const qsizetype split = reply.indexOf("\r\n\r\n");
    // Anything that does not begin as an HTTP/1.x status line counts as status 0, so a close
    // without a reply is told apart from a real status.
    return {reply.startsWith("HTTP/1.") ? reply.mid(9, 3).toInt() : 0,
            split < 0 ? QByteArray() : reply.mid(split + 4), clock.elapsed()};
}

// A complete HTTP/1.1 feedback POST with Connection: close, so Exchange reads until the site
// closes. Content-Length also counts the "text=" prefix: e.g. Chinese(20) gives 180 encoded bytes
// and a length of 185.
QByteArray FeedbackPost(const QByteArray& encodedText)
{
    const QByteArray body = "text=" + encodedText;
    return "POST /http.aspx?action=Opinion&u=0A1B2C3D4E5F6071 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           "Connection: close\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Percent-encoded text of count copies of one three-byte UTF-8 character. Each copy is nine bytes
// on the wire but one character once decoded, which is what the 4000-character limit counts.
QByteArray Chinese(int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "%E5%AD%97"; // 字
    return text;
}

// Undoes the encipherment of a served or stored config.txt with the built-in configuration key, so
// the result can be compared with config.xml byte for byte.
QByteArray Decipher(QByteArray stream)
{
    QByteArray plain;
    newdes::DecipherStream(stream, plain, BuiltinSettings::Value(Builtin::ConfigKey).toUtf8());
    return plain;
}

} // namespace

// Slots run in the declared order against one shared site. feedbackIsKept counts the lines in
// feedback.txt, so it relies on the slots before it having kept no feedback.
class TestSite : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void freshFolderIsAWorkingSite();
    void configIsServedEnciphered();
    void requests_data();
    void requests();
    void hostileRequestsAreRefused_data();
    void hostileRequestsAreRefused();
    void siteServesOnAfterRefusals();
    void keptAliveConnectionServesOn();
    void feedbackIsKept();
    void everyRequestIsLogged();
    void logsRotateAtTheirSize();
    void idleSiteEndsByItself();
    void publishSignsAndAnnounces();
    void publishMovesSiteAddressesToTheBaseUrl();

private:
    // Owns the temporary folder that holds the site root, the key and the published package. The
    // folder is removed together with the test object.
    QTemporaryDir dir;
    // Site root; the files the site serves live below its soft folder.
    QString root;
    // The shared site, started in initTestCase and stopped in cleanupTestCase.
    QProcess site;
    // 0 until the site reports its port.
    quint16 port = 0;
};

void TestSite::initTestCase()
{
    root = dir.filePath("site"); // does not exist yet
    // A short request deadline, so the slow client below is cut off soon.
    port = StartSite(site, {"--root", root, "--request-timeout", "3"});
    QVERIFY(port > 0);
    // These fixtures are written after the site started, so the site must create the folder itself
    // and still find files added later.
    WriteFile(root + "/soft/tools/pkg.zip", "PK package bytes");
    WriteFile(root + "/soft/tools/pkg.zip.sig", "signature bytes");
    WriteFile(root + "/soft/kwep/config.txt.sig", "document signature");
    WriteFile(root + "/soft/notes.txt", "private note");
    WriteFile(dir.filePath("secret.txt"), "outside");
    // A link from inside soft to a file outside the root, used by the "link out of the folder"
    // row.
    QVERIFY(QFile::link(dir.filePath("secret.txt"), root + "/soft/link.txt"));
    // Links named like packages that point at private files of the folder.
    QVERIFY(QFile::link(root + "/soft/kwep/config.xml", root + "/soft/plain.zip"));
    QVERIFY(QFile::link(root + "/contacts.txt", root + "/soft/contacts.zip"));
    QVERIFY(QFile::link(root + "/site.log", root + "/soft/kwep/log.sig"));
}

void TestSite::cleanupTestCase()
{
    // Terminate asks the site to stop. A zero exit code and a removed site.pid show that it shut
    // down in order rather than being killed.
    site.terminate();
    QVERIFY(site.waitForFinished(10000));
    QCOMPARE(site.exitCode(), 0);
    QVERIFY(!QFile::exists(root + "/site.pid"));
}

void TestSite::freshFolderIsAWorkingSite()
{
    // The site created soft and a default config.xml in the empty folder.
    QVERIFY(QFileInfo(root + "/soft").isDir());
    TXMLTagParser parser;
    parser.Parse(ReadFile(root + "/soft/kwep/config.xml"));
    const std::unique_ptr<TXMLTag> config = parser.TakeFirst();
    QVERIFY(config);
    const TXMLTag* brelm = config->FindChildTag("version")->FindChildTag("brelm");
    QCOMPARE(brelm->AttrValue("ver"), QStringLiteral("1.5")); // not newer than the program: no update
    QVERIFY(!brelm->AttrValue("info").isEmpty());
    const TReply contact = Request(port, "GET", "/http.aspx?action=contact&user=vask");
    QCOMPARE(contact.status, 200);
    // A known contact answers with five '|'-separated fields, the first being the built-in
    // administrator contact.
    QCOMPARE(contact.body.split('|').size(), 5);
    QCOMPARE(contact.body.split('|').first(), BuiltinSettings::Value(Builtin::AdminContact).toUtf8());
}

void TestSite::configIsServedEnciphered()
{
    const QString xml = root + "/soft/kwep/config.xml";
    // The served config.txt deciphers to exactly the current config.xml.
    QCOMPARE(Decipher(Request(port, "GET", "/soft/kwep/config.txt").body), ReadFile(xml));
    // An edited document is served at once.
    const QByteArray edited =
        "<config><version><brelm ver=\"1.6\" info=\"新版本\">http://x/</brelm></version></config>";
    // This edit stays in place for the later slots until publishSignsAndAnnounces rewrites the
    // document.
    WriteFile(xml, edited);
    QCOMPARE(Decipher(Request(port, "GET", "/soft/kwep/config.txt").body), edited);
}

void TestSite::requests_data()
{
    // Each row holds a request target, the expected status and a piece the body must contain. An
    // empty piece matches any body.
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("bodyPart");
    QTest::newRow("unknown contact") << QByteArray("/http.aspx?action=contact&user=nobody") << 404
                                     << QByteArray("<html");
    QTest::newRow("feedback page") << QByteArray("/http.aspx?action=Opinion&u=0A1B2C3D4E5F6071") << 200
                                   << QByteArray("<form");
    QTest::newRow("feedback without hex")
        << QByteArray("/http.aspx?action=Opinion&u=zz") << 400 << QByteArray();
    QTest::newRow("unknown action") << QByteArray("/http.aspx?action=delete") << 404 << QByteArray("<html");
    QTest::newRow("no action") << QByteArray("/http.aspx") << 404 << QByteArray();
    QTest::newRow("package") << QByteArray("/soft/tools/pkg.zip") << 200 << QByteArray("PK package bytes");
    QTest::newRow("missing package") << QByteArray("/soft/none.zip") << 404 << QByteArray("<html");
    // These rows expect 400 for targets with . or .. parts, empty parts, hidden parts or no
    // leading slash. Well-formed paths that are not served get 404 instead.
    QTest::newRow("dot-dot") << QByteArray("/soft/../contacts.txt") << 400 << QByteArray();
    QTest::newRow("encoded dot-dot") << QByteArray("/soft/%2e%2e/contacts.txt") << 400 << QByteArray();
    QTest::newRow("absolute path") << QByteArray("/soft//etc/passwd") << 400 << QByteArray();
    QTest::newRow("hidden part") << QByteArray("/soft/.config") << 400 << QByteArray();
    QTest::newRow("link out of the folder") << QByteArray("/soft/link.txt") << 404 << QByteArray();
    QTest::newRow("outside soft") << QByteArray("/contacts.txt") << 404 << QByteArray();
    // A 5006-byte target is expected to be refused as too long.
    QTest::newRow("over-long") << "/soft/" + QByteArray(5000, 'a') << 414 << QByteArray();
    QTest::newRow("not a path") << QByteArray("http://elsewhere/") << 400 << QByteArray();
    QTest::newRow("package signature")
        << QByteArray("/soft/tools/pkg.zip.sig") << 200 << QByteArray("signature bytes");
    QTest::newRow("document signature")
        << QByteArray("/soft/kwep/config.txt.sig") << 200 << QByteArray("document signature");
    // Nothing but the enciphered document, packages and signatures leaves the folder, however asked.
    QTest::newRow("plain document") << QByteArray("/soft/kwep/config.xml") << 404 << QByteArray();
    QTest::newRow("plain document, encoded dot")
        << QByteArray("/soft/kwep/config%2exml") << 404 << QByteArray();
    QTest::newRow("plain document, capitals") << QByteArray("/soft/kwep/CONFIG.XML") << 404 << QByteArray();
    QTest::newRow("plain document, encoded letters")
        << QByteArray("/soft/%6bwep/config%2Exml") << 404 << QByteArray();
    QTest::newRow("plain document, slash after")
        << QByteArray("/soft/kwep/config.xml/") << 400 << QByteArray();
    QTest::newRow("plain document, dot part") << QByteArray("/soft/kwep/./config.xml") << 400 << QByteArray();
    QTest::newRow("plain document, double slash")
        << QByteArray("/soft//kwep/config.xml") << 400 << QByteArray();
    // %00 is expected to be refused outright, so a NUL cannot cut the name short of its .zip
    // ending.
    QTest::newRow("plain document, nul then .zip")
        << QByteArray("/soft/kwep/config.xml%00.zip") << 400 << QByteArray();
    // The query is not part of the path, so the target still names config.xml, which is not
    // served.
    QTest::newRow("plain document, query")
        << QByteArray("/soft/kwep/config.xml?x=.zip") << 404 << QByteArray();
    QTest::newRow("plain document behind a package name")
        << QByteArray("/soft/plain.zip") << 404 << QByteArray();
    QTest::newRow("contacts behind a package name")
        << QByteArray("/soft/contacts.zip") << 404 << QByteArray();
    QTest::newRow("log behind a signature name") << QByteArray("/soft/kwep/log.sig") << 404 << QByteArray();
    QTest::newRow("other file below soft") << QByteArray("/soft/notes.txt") << 404 << QByteArray();
    QTest::newRow("contacts") << QByteArray("/contacts.txt") << 404 << QByteArray();
    QTest::newRow("contacts, encoded") << QByteArray("/%63ontacts.txt") << 404 << QByteArray();
    QTest::newRow("feedback") << QByteArray("/feedback.txt") << 404 << QByteArray();
    QTest::newRow("log") << QByteArray("/site.log") << 404 << QByteArray();
    QTest::newRow("log, encoded dot-dot")
        << QByteArray("/soft/kwep/%2E%2E/%2e%2e/site.log") << 400 << QByteArray();
    QTest::newRow("pid file") << QByteArray("/site.pid") << 404 << QByteArray();
    QTest::newRow("pid file by dot-dot") << QByteArray("/soft/../site.pid") << 400 << QByteArray();
}

void TestSite::requests()
{
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QByteArray, bodyPart);
    const TReply reply = Request(port, "GET", target);
    QCOMPARE(reply.status, status);
    // The failure message shows the body that was received.
    QVERIFY2(reply.body.contains(bodyPart), reply.body.constData());
    // No reply, refused or not, may carry the outside file's text, the private note, the plain
    // document, the marker vask= or a log line.
    QVERIFY(!reply.body.contains("outside"));
    QVERIFY(!reply.body.contains("vask="));
    QVERIFY(!reply.body.contains("<config"));
    QVERIFY(!reply.body.contains("private note"));
    QVERIFY(!reply.body.contains(" GET /"));
}

void TestSite::hostileRequestsAreRefused_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("atOnce"); // leading bytes written at once
    QTest::addColumn<int>("piece");  // bytes per later write; 0: all at once
    QTest::addColumn<int>("pause");  // ms between writes
    QTest::addColumn<int>("status"); // 0: closed without a reply
    QTest::addColumn<QByteArray>("bodyPart");

    // 150 extra header fields are expected to draw 431, with a page that names the problem.
    QByteArray many = "GET /soft/tools/pkg.zip HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; i < 150; ++i)
        many += "X-Field-" + QByteArray::number(i) + ": x\r\n";
    QTest::newRow("too many header lines") << many + "\r\n" << 0 << 0 << 0 << 431 << QByteArray("请求头");
    QByteArray flood = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // 100000 six-byte lines make about 600 KB of header. If the site stops reading, the sends fail
    // early and Exchange still reads whatever reply came.
    for (int i = 0; i < 100000; ++i)
        flood += "X: y\r\n";
    QTest::newRow("header flood") << flood + "\r\n" << 0 << 0 << 0 << 431 << QByteArray();
    // A single 64 KiB field value is refused with 431 even though the request has only a few
    // lines.
    QTest::newRow("one huge header line")
        << "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + QByteArray(64 * 1024, 'a') + "\r\n\r\n"
        << 0 << 0 << 0 << 431 << QByteArray();
    // Two bytes a second: the request deadline (3 s here) cuts it off, long before it would end.
    QTest::newRow("slow header") << "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + QByteArray(40, 's') +
                                        "\r\n\r\n"
                                 << 0 << 1 << 500 << 0 << QByteArray();
    // The headers go at once and the 185-byte body four bytes every 500 ms, about 23 s in all. So
    // only the 3 s request deadline can end it within the 9 s check.
    const QByteArray slowBody = FeedbackPost(Chinese(20));
    QTest::newRow("slow body") << slowBody << int(slowBody.indexOf("\r\n\r\n") + 4) << 4 << 500 << 0
                               << QByteArray();
    // 70 KiB of body is refused by size with 413, and the page is expected to mention 4000.
    QTest::newRow("feedback body over its limit")
        << FeedbackPost(QByteArray(70 * 1024, 'a')) << 0 << 0 << 0 << 413 << QByteArray("4000");
    // One character over 4000; the page is expected to state the count it received.
    QTest::newRow("feedback over the box's 4000 characters")
        << FeedbackPost(Chinese(4001)) << 0 << 0 << 0 << 413 << QByteArray("4001 个字");
    // The next rows expect refusals: a body on the contact action gets 404, a body on a download
    // gets 413, and a method the site does not serve gets 405.
    QTest::newRow("body on another action")
        << QByteArray("POST /http.aspx?action=contact&user=vask HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      "Content-Length: 3\r\n\r\nabc")
        << 0 << 0 << 0 << 404 << QByteArray();
    QTest::newRow("body on a download")
        << QByteArray("GET /soft/tools/pkg.zip HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nabcde")
        << 0 << 0 << 0 << 413 << QByteArray();
    QTest::newRow("unknown method") << QByteArray("DELETE /soft/tools/pkg.zip HTTP/1.1\r\nHost: x\r\n\r\n")
                                    << 0 << 0 << 0 << 405 << QByteArray();
}

void TestSite::hostileRequestsAreRefused()
{
    QFETCH(QByteArray, request);
    QFETCH(int, atOnce);
    QFETCH(int, piece);
    QFETCH(int, pause);
    QFETCH(int, status);
    QFETCH(QByteArray, bodyPart);
    // QFileInfo gives 0 for a missing file, so the check holds even before any feedback is kept.
    // No refused request may add to feedback.txt.
    const qint64 feedbackBefore = QFileInfo(root + "/feedback.txt").size();
    const TExchange reply = Exchange(port, request, atOnce, piece, pause);
    QCOMPARE(reply.status, status);
    QVERIFY2(reply.body.contains(bodyPart), reply.body.left(300).constData());
    if (status == 0) // cut off near the deadline, not when the client gave up
        QVERIFY2(reply.ms < 9000, QByteArray::number(reply.ms).constData());
    QCOMPARE(QFileInfo(root + "/feedback.txt").size(), feedbackBefore);
}

void TestSite::siteServesOnAfterRefusals()
{
    // The text of an over-long feedback comes back in the form, so it is not lost.
    const TExchange tooLong = Exchange(port, FeedbackPost(Chinese(4001)));
    QCOMPARE(tooLong.status, 413);
    QVERIFY(tooLong.body.contains("<textarea"));
    // U+5B57 is the character Chinese() encodes, and all 4001 copies come back inside the
    // textarea.
    QVERIFY(tooLong.body.contains(">" + QString(4001, QChar(0x5B57)).toUtf8() + "</textarea>"));
    // A plain download afterwards shows that the refusals left the site serving.
    QCOMPARE(Request(port, "GET", "/soft/tools/pkg.zip").body, QByteArray("PK package bytes"));
}

void TestSite::keptAliveConnectionServesOn()
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    QVERIFY(socket.waitForConnected(5000));
    // Three requests go over one connection. Each reply must come without Connection: close and
    // leave the socket connected, or the next write would go nowhere.
    for (int i = 0; i < 3; ++i) {
        socket.write("GET /soft/tools/pkg.zip HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray reply;
        // Reading stops at the end of the known body, because a kept-alive connection sends no
        // close to wait for.
        while (!reply.endsWith("PK package bytes") && socket.waitForReadyRead(5000))
            reply += socket.readAll();
        QVERIFY2(reply.startsWith("HTTP/1.1 200") && !reply.contains("Connection: close"), reply.constData());
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    }
}

void TestSite::feedbackIsKept()
{
    const QString u = QStringLiteral("0A1B2C3D4E5F6071");
    const TReply reply = Request(port, "POST", "/http.aspx?action=Opinion&u=" + u.toLatin1(),
                                 "text=%E5%BB%BA%E8%AE%AE%0Atwo+lines");
    QCOMPARE(reply.status, 200);
    const QByteArray kept = ReadFile(root + "/feedback.txt");
    // Each kept line holds the u value and a tab before the text.
    QVERIFY2(kept.contains(u.toLatin1() + "\t"), kept.constData());
    QVERIFY(kept.endsWith("\t建议\\ntwo lines\n"));
    // An empty text is refused with 400 and adds nothing to the file.
    QCOMPARE(Request(port, "POST", "/http.aspx?action=Opinion&u=" + u.toLatin1(), "text=").status, 400);

    // Control characters are escaped: ESC, NUL, DEL, a C1 control, the line and paragraph separators.
    QCOMPARE(Request(port, "POST", "/http.aspx?action=Opinion&u=" + u.toLatin1(),
                     "text=a%1Bb%00c%7Fd%C2%85e%E2%80%A8f%E2%80%A9g%5Ch")
                 .status,
             200);
    const QByteArray escaped = ReadFile(root + "/feedback.txt");
    QVERIFY2(escaped.endsWith("\ta\\x1bb\\x00c\\x7fd\\x85e\\u2028f\\u2029g\\\\h\n"), escaped.constData());
    // Exactly two lines so far: the two accepted posts of this slot. The refusals in earlier slots
    // and the empty text added none.
    QCOMPARE(escaped.count('\n'), 2);

    // The box's whole 4000 characters are taken.
    QCOMPARE(Exchange(port, FeedbackPost(Chinese(4000))).status, 200);
    // Exactly 4000 characters are accepted and stored whole, the other side of the 4001 refused
    // earlier.
    QVERIFY(ReadFile(root + "/feedback.txt").endsWith(QString(4000, QChar(0x5B57)).toUtf8() + "\n"));
}

void TestSite::everyRequestIsLogged()
{
    Request(port, "GET", "/http.aspx?action=contact&user=logged");
    Request(port, "GET", "/soft/%2e%2e/x");
    // The log may be written after the reply, so the test waits up to 30 s for the later request's
    // line before reading the earlier one.
    QVERIFY(QTest::qWaitFor([this] { return ReadFile(root + "/site.log").contains("/soft/%2e%2e/x 400"); },
                            30000));
    const QByteArray log = ReadFile(root + "/site.log");
    // A log line carries the client address, the method, the target as sent and the status,
    // separated by spaces.
    QVERIFY(log.contains(" 127.0.0.1 GET /http.aspx?action=contact&user=logged 404 "));
}

void TestSite::logsRotateAtTheirSize()
{
    QTemporaryDir other;
    QProcess small;
    // --log-size 2048 is expected to make both site.log and feedback.txt rotate once they reach
    // 2048 bytes.
    const quint16 smallPort = StartSite(small, {"--root", other.path(), "--log-size", "2048"});
    QVERIFY(smallPort > 0);
    for (int i = 0; i < 120; ++i)
        QCOMPARE(Request(smallPort, "GET", "/http.aspx?action=contact&user=vask&n=" + QByteArray::number(i))
                     .status,
                 200);
    // 100 posts of 60 characters, 180 UTF-8 bytes of text each, alone come to more than the 12 KiB
    // that the current file and five older ones can hold, so rotation must drop older files.
    for (int i = 0; i < 100; ++i)
        QCOMPARE(Exchange(smallPort, FeedbackPost(Chinese(60))).status, 200);
    small.terminate();
    QVERIFY(small.waitForFinished(10000));
    // The files are read only after the site has exited.
    for (const QString name : {"site.log", "feedback.txt"}) {
        // Five older files are kept, none beyond; each is within the size and holds whole lines.
        QVERIFY2(QFile::exists(other.filePath(name + ".5")), qPrintable(name));
        QVERIFY(!QFile::exists(other.filePath(name + ".6")));
        for (const QString suffix : {"", ".1", ".2", ".3", ".4", ".5"}) {
            const QByteArray content = ReadFile(other.filePath(name + suffix));
            QVERIFY(content.size() <= 2048);
            QVERIFY(content.endsWith('\n'));
            // Every line starts with the current year, so a rotated file never begins or ends in
            // the middle of a line.
            for (const QByteArray& line : content.chopped(1).split('\n'))
                QVERIFY2(line.startsWith(QDate::currentDate().toString(Qt::ISODate).left(4).toLatin1()),
                         line.constData());
        }
    }
    // The newest request is the last line of the current log.
    const QByteArray current = ReadFile(other.filePath("site.log"));
    QVERIFY(current.chopped(1).split('\n').last().contains(
        " POST /http.aspx?action=Opinion&u=0A1B2C3D4E5F6071 200 "));
}

void TestSite::idleSiteEndsByItself()
{
    QTemporaryDir other;
    QProcess idle;
    // Each pause between requests is a fifth of the quiet time allowed, so a busy machine does not end
    // the site between two of them.
    const quint16 idlePort = StartSite(idle, {"--root", other.path(), "--idle-exit", "5"});
    QVERIFY(idlePort > 0);
    // Requests keep it alive...
    for (int i = 0; i < 6; ++i) {
        // GET / answers 200 here. waitForFinished(1000) serves both as the one-second pause and as
        // proof that the site is still running.
        QCOMPARE(Request(idlePort, "GET", "/").status, 200);
        QVERIFY(!idle.waitForFinished(1000));
    }
    // ...and without them it ends, cleanly.
    QVERIFY(idle.waitForFinished(60000));
    QCOMPARE(idle.exitStatus(), QProcess::NormalExit);
    QCOMPARE(idle.exitCode(), 0);
    QVERIFY(!QFile::exists(other.filePath("site.pid")));
}

void TestSite::publishSignsAndAnnounces()
{
    QByteArray seed(32, '\0');
    // fillRange writes 8 quint32 values, exactly the 32 bytes of the seed, which the key file
    // holds as hex.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(seed.data()), 8);
    WriteFile(dir.filePath("key"), seed.toHex() + '\n');
    const QString package = dir.filePath("vorka-1.6.zip");
    // A zip with a single entry named vorka is the package handed to publish.
    zip_t* archive = zip_open(QFile::encodeName(package).constData(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    QVERIFY(archive);
    const QByteArray program("new program");
    zip_file_add(archive, "vorka",
                 zip_source_buffer(archive, program.constData(), zip_uint64_t(program.size()), 0), 0);
    QCOMPARE(zip_close(archive), 0);

    QProcess publish;
    // --info, --force and --korvane are expected to appear as the info and force attributes and
    // the kvneurl address in the written document.
    publish.start(kSite,
                  {"publish", "--root", root, "--version", "1.6", "--info", "有新版本 & more", "--force",
                   "--package", package, "--key", dir.filePath("key"), "--korvane", "http://k/kv.zip"});
    QVERIFY(publish.waitForFinished(30000));
    QVERIFY2(publish.exitCode() == 0, publish.readAllStandardError().constData());

    const QString placed = root + "/soft/vorka-1.6.zip";
    // The public key comes from the same seed, so a good signature shows that publish signed with
    // the given key.
    const QString publicKey = QString::fromLatin1(TPackageSigner::PublicKeyOf(seed).toHex());
    // Opening the placed package into a staging folder checks its signature and reads its version.
    TTrustedPackage check = TTrustedPackage::Open(placed, dir.filePath("staging"), publicKey);
    QVERIFY2(check.Ok(), qPrintable(check.Error()));
    QCOMPARE(check.Version(), QStringLiteral("1.6"));
    check.Discard();

    const QByteArray xml = ReadFile(root + "/soft/kwep/config.xml");
    // The stored config.txt and the served one both decipher to the new config.xml.
    QCOMPARE(Decipher(ReadFile(root + "/soft/kwep/config.txt")), xml);
    QCOMPARE(Decipher(Request(port, "GET", "/soft/kwep/config.txt").body), xml);
    // The document's signature lies beside it and is served from there.
    const QByteArray signature = Request(port, "GET", "/soft/kwep/config.txt.sig").body;
    QCOMPARE(signature, ReadFile(root + "/soft/kwep/config.txt.sig"));
    QVERIFY(TTrustedPackage::VerifyDocument(xml, signature, publicKey));
    TXMLTagParser parser;
    parser.Parse(xml);
    const std::unique_ptr<TXMLTag> config = parser.TakeFirst();
    const TXMLTag* brelm = config->FindChildTag("version")->FindChildTag("brelm");
    QCOMPARE(brelm->AttrValue("info"), QStringLiteral("有新版本 & more"));
    QCOMPARE(brelm->AttrValue("force"), QStringLiteral("1"));
    // The crc attribute must match the CRC of the placed file.
    QCOMPARE(brelm->AttrValue("crc").toUInt(), GetFileCrc(placed));
    // Without --base-url, the download address is built on the built-in service address.
    QCOMPARE(brelm->TextData(), BuiltinSettings::Value(Builtin::ServiceUrl) + "soft/vorka-1.6.zip");
    QCOMPARE(config->FindChildTag("system")->ChildTagText("kvneurl"), QStringLiteral("http://k/kv.zip"));
    QCOMPARE(Request(port, "GET", "/soft/vorka-1.6.zip").body, ReadFile(placed));
}

void TestSite::publishMovesSiteAddressesToTheBaseUrl()
{
    QTemporaryDir other;
    // A fixed seed is enough here, since only the addresses are checked.
    QByteArray seed(32, '\x07');
    WriteFile(other.filePath("key"), seed.toHex() + '\n');
    const QString updater = other.filePath("up.zip");
    zip_t* archive = zip_open(QFile::encodeName(updater).constData(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    QVERIFY(archive);
    const QByteArray program("updater");
    zip_file_add(archive, "update",
                 zip_source_buffer(archive, program.constData(), zip_uint64_t(program.size()), 0), 0);
    QCOMPARE(zip_close(archive), 0);
    const QString siteRoot = other.filePath("site");
    // Runs publish on the second root; true only when it ends within 30 s with exit code 0.
    const auto publish = [&](const QStringList& extra) {
        QProcess process;
        process.start(kSite, QStringList{"publish", "--root", siteRoot, "--version", "1.6", "--key",
                                         other.filePath("key")} +
                                 extra);
        return process.waitForFinished(30000) && process.exitCode() == 0;
    };
    // The update address sits under version, the other addresses under system.
    const auto system = [&](const QString& tag) {
        TXMLTagParser parser;
        parser.Parse(ReadFile(siteRoot + "/soft/kwep/config.xml"));
        const std::unique_ptr<TXMLTag> config = parser.TakeFirst();
        if (tag == "update")
            return config->FindChildTag("version")->FindChildTag("update")->TextData();
        return config->FindChildTag("system")->ChildTagText(tag);
    };
    // The first document's companion addresses lie on the built-in site; the updater on another port.
    QVERIFY(publish({"--updater", updater, "--base-url", "http://127.0.0.1:18100"}));
    // kvneurl gets an address on the base URL without being passed. The updater is placed under
    // soft by its file name.
    QCOMPARE(system("kvneurl"), QStringLiteral("http://127.0.0.1:18100/soft/kvne.zip"));
    QCOMPARE(system("update"), QStringLiteral("http://127.0.0.1:18100/soft/up.zip"));
    // Moving again moves everything that lay on the old site, and leaves an address elsewhere alone.
    QVERIFY(publish({"--base-url", "http://127.0.0.1:18200/", "--pelmiro", "http://cdn.invalid/p.zip"}));
    // A trailing slash on the base URL does not lead to a double slash in the addresses.
    QCOMPARE(system("kvneurl"), QStringLiteral("http://127.0.0.1:18200/soft/kvne.zip"));
    QCOMPARE(system("update"), QStringLiteral("http://127.0.0.1:18200/soft/up.zip"));
    QCOMPARE(system("plmrurl"), QStringLiteral("http://cdn.invalid/p.zip"));
    QVERIFY(publish({"--base-url", "http://127.0.0.1:18300/"}));
    // An address on another host survives a further move as well.
    QCOMPARE(system("plmrurl"), QStringLiteral("http://cdn.invalid/p.zip"));
    QCOMPARE(system("kvneurl"), QStringLiteral("http://127.0.0.1:18300/soft/kvne.zip"));
}

QTEST_GUILESS_MAIN(TestSite)
#include "tst_site.moc"

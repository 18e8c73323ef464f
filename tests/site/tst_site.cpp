#include "base/BuiltinSettings.h"
#include "net/Crc32.h"
#include "TPackageSigner.h"
#include "net/TTrustedPackage.h"
#include "net/TXMLTagParser.h"
#include "net/newdes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

namespace {

const QString kSite = QStringLiteral(VORKA_BIN_DIR "/vorka-site");

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

struct TReply {
    int status = 0;
    QByteArray body;
};

// One request written as given (nothing normalised on the way), HTTP/1.0 so the site closes after it.
TReply Request(quint16 port, const QByteArray& method, const QByteArray& target, const QByteArray& body = {})
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return {};
    QByteArray request = method + ' ' + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    if (!body.isEmpty())
        request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\n";
    socket.write(request + "\r\n" + body);
    QByteArray reply;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        reply += socket.readAll();
    reply += socket.readAll();
    const qsizetype split = reply.indexOf("\r\n\r\n");
    return {reply.mid(9, 3).toInt(), split < 0 ? QByteArray() : reply.mid(split + 4)};
}

QByteArray Decipher(QByteArray stream)
{
    QByteArray plain;
    newdes::DecipherStream(stream, plain, BuiltinSettings::Value(Builtin::ConfigKey).toUtf8());
    return plain;
}

} // namespace

class TestSite : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void freshFolderIsAWorkingSite();
    void configIsServedEnciphered();
    void requests_data();
    void requests();
    void feedbackIsKept();
    void everyRequestIsLogged();
    void publishSignsAndAnnounces();

private:
    QTemporaryDir dir;
    QString root;
    QProcess site;
    quint16 port = 0;
};

void TestSite::initTestCase()
{
    root = dir.filePath("site"); // does not exist yet
    site.setProgram(kSite);
    site.setArguments({"--listen", "127.0.0.1:0", "--root", root});
    site.start();
    QVERIFY(site.waitForStarted());
    QVERIFY(site.waitForReadyRead(10000));
    const QByteArray line = site.readLine();
    QVERIFY2(line.startsWith("vorka-site: listening on http://127.0.0.1:"), line.constData());
    port = quint16(line.mid(line.indexOf("127.0.0.1:") + 10).split('/').first().toUInt());
    QVERIFY(port > 0);
    WriteFile(root + "/soft/tools/pkg.zip", "PK package bytes");
    WriteFile(dir.filePath("secret.txt"), "outside");
    QVERIFY(QFile::link(dir.filePath("secret.txt"), root + "/soft/link.txt"));
}

void TestSite::cleanupTestCase()
{
    site.terminate();
    QVERIFY(site.waitForFinished(10000));
    QCOMPARE(site.exitCode(), 0);
    QVERIFY(!QFile::exists(root + "/site.pid"));
}

void TestSite::freshFolderIsAWorkingSite()
{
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
    QCOMPARE(contact.body.split('|').size(), 5);
    QCOMPARE(contact.body.split('|').first(), BuiltinSettings::Value(Builtin::AdminContact).toUtf8());
}

void TestSite::configIsServedEnciphered()
{
    const QString xml = root + "/soft/kwep/config.xml";
    QCOMPARE(Decipher(Request(port, "GET", "/soft/kwep/config.txt").body), ReadFile(xml));
    // An edited document is served at once.
    const QByteArray edited =
        "<config><version><brelm ver=\"1.6\" info=\"新版本\">http://x/</brelm></version></config>";
    WriteFile(xml, edited);
    QCOMPARE(Decipher(Request(port, "GET", "/soft/kwep/config.txt").body), edited);
}

void TestSite::requests_data()
{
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
    QTest::newRow("dot-dot") << QByteArray("/soft/../contacts.txt") << 400 << QByteArray();
    QTest::newRow("encoded dot-dot") << QByteArray("/soft/%2e%2e/contacts.txt") << 400 << QByteArray();
    QTest::newRow("absolute path") << QByteArray("/soft//etc/passwd") << 400 << QByteArray();
    QTest::newRow("hidden part") << QByteArray("/soft/.config") << 400 << QByteArray();
    QTest::newRow("link out of the folder") << QByteArray("/soft/link.txt") << 404 << QByteArray();
    QTest::newRow("outside soft") << QByteArray("/contacts.txt") << 404 << QByteArray();
    QTest::newRow("over-long") << "/soft/" + QByteArray(5000, 'a') << 414 << QByteArray();
    QTest::newRow("not a path") << QByteArray("http://elsewhere/") << 400 << QByteArray();
}

void TestSite::requests()
{
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QByteArray, bodyPart);
    const TReply reply = Request(port, "GET", target);
    QCOMPARE(reply.status, status);
    QVERIFY2(reply.body.contains(bodyPart), reply.body.constData());
    QVERIFY(!reply.body.contains("outside"));
    QVERIFY(!reply.body.contains("vask="));
}

void TestSite::feedbackIsKept()
{
    const QString u = QStringLiteral("0A1B2C3D4E5F6071");
    const TReply reply = Request(port, "POST", "/http.aspx?action=Opinion&u=" + u.toLatin1(),
                                 "text=%E5%BB%BA%E8%AE%AE%0Atwo+lines");
    QCOMPARE(reply.status, 200);
    const QByteArray kept = ReadFile(root + "/feedback.txt");
    QVERIFY2(kept.contains(u.toLatin1() + "\t"), kept.constData());
    QVERIFY(kept.endsWith("\t建议\\ntwo lines\n"));
    QCOMPARE(Request(port, "POST", "/http.aspx?action=Opinion&u=" + u.toLatin1(), "text=").status, 400);
}

void TestSite::everyRequestIsLogged()
{
    Request(port, "GET", "/http.aspx?action=contact&user=logged");
    Request(port, "GET", "/soft/%2e%2e/x");
    QVERIFY(QTest::qWaitFor([this] { return ReadFile(root + "/site.log").contains("/soft/%2e%2e/x 400"); },
                            5000));
    const QByteArray log = ReadFile(root + "/site.log");
    QVERIFY(log.contains(" 127.0.0.1 GET /http.aspx?action=contact&user=logged 404 "));
}

void TestSite::publishSignsAndAnnounces()
{
    QByteArray seed(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(seed.data()), 8);
    WriteFile(dir.filePath("key"), seed.toHex() + '\n');
    const QString package = dir.filePath("vorka-1.6.zip");
    zip_t* archive = zip_open(QFile::encodeName(package).constData(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    QVERIFY(archive);
    const QByteArray program("new program");
    zip_file_add(archive, "vorka",
                 zip_source_buffer(archive, program.constData(), zip_uint64_t(program.size()), 0), 0);
    QCOMPARE(zip_close(archive), 0);

    QProcess publish;
    publish.start(kSite,
                  {"publish", "--root", root, "--version", "1.6", "--info", "有新版本 & more", "--force",
                   "--package", package, "--key", dir.filePath("key"), "--korvane", "http://k/kv.zip"});
    QVERIFY(publish.waitForFinished(30000));
    QVERIFY2(publish.exitCode() == 0, publish.readAllStandardError().constData());

    const QString placed = root + "/soft/vorka-1.6.zip";
    const QString publicKey = QString::fromLatin1(TPackageSigner::PublicKeyOf(seed).toHex());
    TTrustedPackage check = TTrustedPackage::Open(placed, dir.filePath("staging"), publicKey);
    QVERIFY2(check.bOk, qPrintable(check.sError));
    QCOMPARE(check.sVersion, QStringLiteral("1.6"));
    check.Discard();

    const QByteArray xml = ReadFile(root + "/soft/kwep/config.xml");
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
    QCOMPARE(brelm->AttrValue("crc").toUInt(), GetFileCrc(placed));
    QCOMPARE(brelm->TextData(), BuiltinSettings::Value(Builtin::ServiceUrl) + "soft/vorka-1.6.zip");
    QCOMPARE(config->FindChildTag("system")->ChildTagText("kvneurl"), QStringLiteral("http://k/kv.zip"));
    QCOMPARE(Request(port, "GET", "/soft/vorka-1.6.zip").body, ReadFile(placed));
}

QTEST_GUILESS_MAIN(TestSite)
#include "tst_site.moc"

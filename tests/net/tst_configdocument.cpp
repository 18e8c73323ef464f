/*
 * Checks how TConfigDocument turns an enciphered XML body into update decisions, and the version
 * comparisons those decisions rely on. Each body is built by encoding XML text and enciphering it
 * with one fixed key. It is then read as if the running program were version 1.5 and its folder
 * were a temporary directory. Rows cover which program and updater entries count as newer, which
 * bodies fail outright, how the text encoding is found, how old loopback URLs are rewritten, what
 * happens to a running local updater, and which signatures let a document through ReadSigned.
 */
#include "TPackageSigner.h"
#include "base/BuiltinSettings.h"
#include "base/PubUnit.h"
#include "net/TConfigDocument.h"
#include "net/VersionCompare.h"
#include "net/newdes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every enciphered body here uses this key; the "wrong key" row enciphers with another one to show
// that a mismatch fails rather than yielding a document.
const QByteArray kKey = "kw7Pz3qLm";

// Encodes the text first, with a byte-order mark only when mark is set, then enciphers the bytes,
// so textByMark can vary the encoding beneath the cipher while the XML stays the same.
QByteArray Body(const QString& xml, QStringConverter::Encoding encoding = QStringConverter::Utf8,
                bool mark = false)
{
    QStringEncoder encoder(encoding,
                           mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return newdes::EncipherStream(encoder.encode(xml), kKey);
}

// Reads with the test key and a current version of 1.5, the value the programEntries rows are
// ranked against; appDir defaults to the temp folder for tests that set up no updater of their
// own.
TConfigDocument Read(const QString& xml, const QString& appDir = QDir::tempPath())
{
    return TConfigDocument::Read(Body(xml), kKey, "1.5", appDir);
}

} // namespace

class TestConfigDocument : public QObject {
    Q_OBJECT
private slots:
    void newerVersion_data();
    void newerVersion();
    void newerProgram_data();
    void newerProgram();
    void programEntries_data();
    void programEntries();
    void unreadableBodiesFail_data();
    void unreadableBodiesFail();
    void textByMark_data();
    void textByMark();
    void companionUrls();
    void oldSharedPortIsOwnSite_data();
    void oldSharedPortIsOwnSite();
    void updaterEntry_data();
    void updaterEntry();
    void onlySignedDocumentIsRead_data();
    void onlySignedDocumentIsRead();
};

void TestConfigDocument::newerVersion_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("local");
    QTest::addColumn<bool>("newer");
    QTest::newRow("last part") << "1.0.0.10"
                               << "1.0.0.9" << true;
    QTest::newRow("fewer parts") << "2.0"
                                 << "1.0.0.0" << false;
    QTest::newRow("equal") << "1.0.0.3"
                           << "1.0.0.3" << false;
    QTest::newRow("older") << "1.0.0.2"
                           << "1.0.0.3" << false;
    QTest::newRow("trailing dot adds nothing") << "1.0.0.4."
                                               << "1.0.0.3" << true;
    QTest::newRow("empty part counts") << "1..0.4"
                                       << "1.0.0.3" << true;
    // "1..0" is three parts, 1, 0 and 0, so it equals "1.0.0" and is not newer.
    QTest::newRow("empty part makes a part") << "1..0"
                                             << "1.0.0" << false;
    // A part with no digits, such as "x", reads as 0, so "1.x.0.4" compares as 1.0.0.4.
    QTest::newRow("no number counts 0") << "1.x.0.4"
                                        << "1.0.0.3" << true;
    QTest::newRow("first part decides") << "2.0.0.0"
                                        << "1.9.9.9" << true;
}

void TestConfigDocument::newerVersion()
{
    QFETCH(QString, server);
    QFETCH(QString, local);
    QFETCH(bool, newer);
    QCOMPARE(IsNewVersion(server, local), newer);
}

void TestConfigDocument::newerProgram_data()
{
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("newer");
    QTest::newRow("published as two parts") << "1.6"
                                            << "1.5.0.0" << true;
    QTest::newRow("same as two parts") << "1.5"
                                       << "1.5.0.0" << false;
    QTest::newRow("four parts") << "1.6.0.1"
                                << "1.6.0.0" << true;
    QTest::newRow("older") << "1.4.9"
                           << "1.5.0.0" << false;
}

void TestConfigDocument::newerProgram()
{
    QFETCH(QString, offered);
    QFETCH(QString, current);
    QFETCH(bool, newer);
    QCOMPARE(IsNewerProgram(offered, current), newer);
}

// Rows expect brelm's ver to rank 1.10 below 1.5 and 1.51 above it, so it is not compared part by
// part as in IsNewVersion. Only a newer entry fills the URL, crc and force flag, while info is
// taken from an entry whatever its version, even one with no ver at all.
void TestConfigDocument::programEntries_data()
{
    QTest::addColumn<QString>("entries");
    QTest::addColumn<bool>("isplayer");
    QTest::addColumn<bool>("isforce");
    QTest::addColumn<QString>("url");
    QTest::addColumn<quint32>("crc");
    QTest::addColumn<QString>("info");
    // The URL text is trimmed of its surrounding blanks, and force="1" sets isforce.
    QTest::newRow("1.6 forced")
        << R"(<brelm ver="1.6" info="新版" crc="123" force="1"> http://h/u.zip </brelm>)" << true << true
        << "http://h/u.zip" << 123u << "新版";
    QTest::newRow("1.10 is older") << R"(<brelm ver="1.10" info="i">http://h/u.zip</brelm>)" << false << false
                                   << "" << 0u << "i";
    QTest::newRow("1.5 is not newer") << R"(<brelm ver="1.5">x</brelm>)" << false << false << "" << 0u << "";
    // force="true" does not count as forcing; only the row with force="1" expects isforce.
    QTest::newRow("1.51 is newer") << R"(<brelm ver="1.51" force="true">x</brelm>)" << true << false << "x"
                                   << 0u << "";
    QTest::newRow("no number") << R"(<brelm ver="new">x</brelm>)" << false << false << "" << 0u << "";
    QTest::newRow("no ver, info kept")
        << R"(<brelm info="公告">x</brelm>)" << false << false << "" << 0u << "公告";
    // 4294967297 is 2^32 + 1, so keeping the low 32 bits leaves 1.
    QTest::newRow("crc low 32 bits") << R"(<brelm ver="2" crc="4294967297">x</brelm>)" << true << false << "x"
                                     << 1u << "";
    // A crc with trailing letters yields 0 rather than its leading digits.
    QTest::newRow("crc no integer") << R"(<brelm ver="2" crc="12ab">x</brelm>)" << true << false << "x" << 0u
                                    << "";
    QTest::newRow("force 0") << R"(<brelm ver="2" force="0">x</brelm>)" << true << false << "x" << 0u << "";
    // Across several entries, info follows the last entry even when it is older ("c" from 1.2).
    // The URL comes from the last newer entry, 1.8. Its crc is 0 because that entry has none, so
    // the 7 from 1.7 is not carried over.
    QTest::newRow("last info, last newer entry")
        << R"(<brelm ver="1.7" info="a" crc="7">u7</brelm><brelm ver="1.8" info="b">u8</brelm><brelm ver="1.2" info="c">u2</brelm>)"
        << true << false << "u8" << 0u << "c";
}

void TestConfigDocument::programEntries()
{
    QFETCH(QString, entries);
    QFETCH(bool, isplayer);
    QFETCH(bool, isforce);
    QFETCH(QString, url);
    QFETCH(quint32, crc);
    QFETCH(QString, info);
    QTemporaryDir app;
    QFile::copy("/bin/true", app.filePath("update")); // an updater is there, so only the program counts
    // The extra <other/> element shows that entries are found under <version> even when it is not
    // the first child of the root.
    const TConfigDocument document =
        Read("<cfg><other/><version>" + entries + "</version></cfg>", app.path());
    QVERIFY(document.bOk);
    QCOMPARE(document.UpInfo->isplayer, isplayer);
    QCOMPARE(document.UpInfo->isforce, isforce);
    QCOMPARE(document.UpInfo->PlayerUrl, url);
    QCOMPARE(document.UpInfo->Playercrc, crc);
    QCOMPARE(document.sInfo, info);
    // No row has an update element, so with an updater file present isupdate must stay false.
    QVERIFY(!document.UpInfo->isupdate);
}

// Each row must leave bOk false and UpInfo null: no body, a page that was never enciphered, valid
// text under another key, XML whose root never closes, and a body cut to its first 10 bytes.
void TestConfigDocument::unreadableBodiesFail_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("html page") << QByteArray("<html><body>404 Not Found</body></html>");
    QTest::newRow("wrong key") << newdes::EncipherStream("<cfg><version/></cfg>", "another-k");
    QTest::newRow("root not closed") << Body("<cfg><version><brelm ver=\"2\">x</brelm></version>");
    QTest::newRow("cut off") << Body("<cfg><version/></cfg>").left(10);
}

void TestConfigDocument::unreadableBodiesFail()
{
    QFETCH(QByteArray, body);
    const TConfigDocument document = TConfigDocument::Read(body, kKey, "1.5", QDir::tempPath());
    QVERIFY(!document.bOk);
    QVERIFY(!document.UpInfo);
}

// The UTF-16 rows always carry a mark, so the reader has to find the encoding from it; UTF-8 is
// tried both with and without one.
void TestConfigDocument::textByMark_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("mark");
    QTest::newRow("utf-8 plain") << int(QStringConverter::Utf8) << false;
    QTest::newRow("utf-8 marked") << int(QStringConverter::Utf8) << true;
    QTest::newRow("utf-16 le") << int(QStringConverter::Utf16LE) << true;
    QTest::newRow("utf-16 be") << int(QStringConverter::Utf16BE) << true;
}

void TestConfigDocument::textByMark()
{
    QFETCH(int, encoding);
    QFETCH(bool, mark);
    // Non-ASCII info text turns a wrong choice of encoding into a visible mismatch.
    const QString xml = R"(<cfg><version><brelm ver="1.4" info="欢迎使用">x</brelm></version></cfg>)";
    const TConfigDocument document = TConfigDocument::Read(
        Body(xml, QStringConverter::Encoding(encoding), mark), kKey, "1.5", QDir::tempPath());
    QVERIFY(document.bOk);
    QCOMPARE(document.sInfo, QString("欢迎使用"));
}

void TestConfigDocument::companionUrls()
{
    // An empty version element still reads successfully, but it sets no bSystem and no info.
    const TConfigDocument none = Read("<cfg><version/></cfg>");
    QVERIFY(none.bOk);
    QVERIFY(!none.bSystem);
    QCOMPARE(none.sInfo, QString());
    const TConfigDocument document = Read(
        "<cfg><system><plmrurl> http://h/p.zip </plmrurl><kvneurl>http://h/k.zip</kvneurl></system></cfg>");
    QVERIFY(document.bSystem);
    QCOMPARE(document.sKorvaneUrl, QString("http://h/k.zip"));
    QCOMPARE(document.sPelmiroUrl, QString("http://h/p.zip"));
    // After the read, the static KorvaneUrl and PelmiroUrl report the same URLs as the instance
    // fields, so a read also sets state that is reachable without the document; plmrurl's blanks
    // are trimmed.
    QCOMPARE(TConfigDocument::KorvaneUrl(), QString("http://h/k.zip"));
    QCOMPARE(TConfigDocument::PelmiroUrl(), QString("http://h/p.zip"));
}

// A site folder made while every user's site shared port 18086 still names it; read from there, the
// packages would come from whoever holds that port now.
void TestConfigDocument::oldSharedPortIsOwnSite_data()
{
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("used");
    // own is this build's own site port, the port every rewritten URL must carry.
    const QString own = QString::number(BuiltinSettings::LocalSitePort());
    QTest::newRow("old shared port") << "http://127.0.0.1:18086/soft/k.zip"
                                     << "http://127.0.0.1:" + own + "/soft/k.zip";
    QTest::newRow("localhost") << "http://localhost:18086/soft/k.zip"
                               << "http://localhost:" + own + "/soft/k.zip";
    QTest::newRow("own port") << "http://127.0.0.1:" + own + "/k.zip"
                              << "http://127.0.0.1:" + own + "/k.zip";
    QTest::newRow("another loopback port") << "http://127.0.0.1:40123/k.zip"
                                           << "http://127.0.0.1:40123/k.zip";
    // A port whose digits merely begin with 18086 is left alone, so the whole port has to match.
    QTest::newRow("port that only starts alike") << "http://127.0.0.1:180860/k.zip"
                                                 << "http://127.0.0.1:180860/k.zip";
    // Only loopback hosts are rewritten; the same port on another host stays as named.
    QTest::newRow("another host") << "http://example.com:18086/k.zip"
                                  << "http://example.com:18086/k.zip";
}

void TestConfigDocument::oldSharedPortIsOwnSite()
{
    QFETCH(QString, named);
    QFETCH(QString, used);
    // The same URL goes into all four places, and both entries carry versions high enough to count
    // as newer, so every field is filled and must show the same rewrite.
    const TConfigDocument document = Read(
        QString("<config><version><brelm ver=\"1.6\" crc=\"1\">%1</brelm><update ver=\"9.0.0.0\">%1</update>"
                "</version><system><kvneurl>%1</kvneurl><plmrurl>%1</plmrurl></system></config>")
            .arg(named));
    QVERIFY(document.bOk);
    QCOMPARE(document.UpInfo->PlayerUrl, used);
    QCOMPARE(document.UpInfo->UpdateUrl, used);
    QCOMPARE(document.sKorvaneUrl, used);
    QCOMPARE(document.sPelmiroUrl, used);
}

void TestConfigDocument::updaterEntry_data()
{
    // present says whether app holds a running updater, and kept whether that file must still
    // exist after the read. With no updater file at all, an update is wanted even for an empty
    // ver.
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("ver");
    QTest::addColumn<bool>("isupdate");
    QTest::addColumn<bool>("kept");
    // The local updater is a plain program here, so its version reads 1.0.0.0. A newer one offered
    // leaves it in place and running: it is replaced only once a verified newer one has arrived.
    QTest::newRow("missing, empty ver") << false << "" << true << false;
    QTest::newRow("newer") << true << "1.0.0.10" << true << true;
    QTest::newRow("same") << true << "1.0.0.0" << false << true;
    QTest::newRow("two parts") << true << "2.0" << false << true;
    QTest::newRow("no ver") << true << "" << false << true;
}

void TestConfigDocument::updaterEntry()
{
    QFETCH(bool, present);
    QFETCH(QString, ver);
    QFETCH(bool, isupdate);
    QFETCH(bool, kept);
    QTemporaryDir app;
    QProcess running;
    // A live process started from the app's updater file lets the test see that the read neither
    // stops it nor removes its file.
    if (present) {
        QVERIFY(QFile::copy("/bin/sleep", app.filePath("update")));
        running.start(app.filePath("update"), {"30"});
        QVERIFY(running.waitForStarted());
    }
    // An unrelated program of the same name elsewhere is never ended.
    QTemporaryDir elsewhere;
    QVERIFY(QFile::copy("/bin/sleep", elsewhere.filePath("update")));
    QProcess unrelated;
    unrelated.start(elsewhere.filePath("update"), {"30"});
    QVERIFY(unrelated.waitForStarted());

    const TConfigDocument document =
        Read(QString(R"(<cfg><version><update ver="%1" crc="99">http://h/up.zip</update></version></cfg>)")
                 .arg(ver),
             app.path());
    QVERIFY(document.bOk);
    QCOMPARE(document.UpInfo->isupdate, isupdate);
    // The URL and crc are expected only when the update is wanted; otherwise they stay empty and
    // 0.
    QCOMPARE(document.UpInfo->UpdateUrl, isupdate ? QString("http://h/up.zip") : QString());
    QCOMPARE(document.UpInfo->Updatecrc, isupdate ? 99u : 0u);
    QVERIFY(!document.UpInfo->isplayer);
    QCOMPARE(QFile::exists(app.filePath("update")), kept);
    // The updater still running after 200 ms means the read did not end it.
    if (present)
        QVERIFY(!running.waitForFinished(200));
    QCOMPARE(unrelated.state(), QProcess::Running);
    // Both are killed and reaped so no sleep process outlives the test or its temporary folders.
    unrelated.kill();
    running.kill();
    unrelated.waitForFinished();
    running.waitForFinished();
}

// reason is text that sError must contain; an empty reason means the document must be accepted.
void TestConfigDocument::onlySignedDocumentIsRead_data()
{
    QTest::addColumn<QString>("signer");
    QTest::addColumn<QString>("reason");
    QTest::newRow("vendor key") << "vendor"
                                << "";
    // Two lines, the other key's signature first and the vendor's last with no newline, are
    // accepted, so one line that verifies against the given public key is enough.
    QTest::newRow("old and new key while keys change") << "both"
                                                       << "";
    QTest::newRow("unsigned") << "none"
                              << "没有签名";
    QTest::newRow("another key") << "other"
                                 << "签名无效";
    // A real vendor signature over different text is rejected, so the signature is tied to this
    // document's content.
    QTest::newRow("signature of another document") << "elsewhere"
                                                   << "签名无效";
    QTest::newRow("signature text damaged") << "garbage"
                                            << "签名无效";
}

// A document offering a newer program and updater: only a signed one is acted on, and an unsigned or
// foreign one starts nothing and deletes nothing.
void TestConfigDocument::onlySignedDocumentIsRead()
{
    QFETCH(QString, signer);
    QFETCH(QString, reason);
    QTemporaryDir app;
    QVERIFY(QFile::copy("/bin/true", app.filePath("update")));
    const QString xml = R"(<c><version><brelm ver="1.6" crc="1">http://h/p.zip</brelm>)"
                        R"(<update ver="1.0.0.9" crc="2">http://h/up.zip</update></version></c>)";
    const QByteArray vendor(32, 3), other(32, 4);
    // Signatures are made over the plain UTF-8 text while ReadSigned gets the enciphered body, so
    // rows expect the check to apply to the deciphered document.
    const QByteArray plain = xml.toUtf8();
    QByteArray signature;
    if (signer == "vendor")
        signature = TPackageSigner::Sign(plain, vendor).toHex() + '\n';
    else if (signer == "both")
        signature =
            TPackageSigner::Sign(plain, other).toHex() + '\n' + TPackageSigner::Sign(plain, vendor).toHex();
    else if (signer == "other")
        signature = TPackageSigner::Sign(plain, other).toHex() + '\n';
    else if (signer == "elsewhere")
        signature = TPackageSigner::Sign("<c/>", vendor).toHex() + '\n';
    else if (signer == "garbage")
        signature = "<html>404</html>";
    const TConfigDocument document = TConfigDocument::ReadSigned(
        Body(xml), signature, kKey, "1.5", app.path(), TPackageSigner::PublicKeyOf(vendor).toHex());
    // Only vendor's public key is passed in, so signatures made with other's seed can never verify
    // on their own.
    QCOMPARE(document.bOk, reason.isEmpty());
    // For accepted rows reason is empty, and every sError contains it, so only bOk decides those
    // rows.
    QVERIFY2(document.sError.contains(reason), qPrintable(document.sError));
    if (document.bOk) {
        QVERIFY(document.UpInfo->isplayer);
        QVERIFY(document.UpInfo->isupdate);
    }
    // Even when the document is accepted and offers a newer updater, the local updater file stays
    // in place.
    QVERIFY(QFile::exists(app.filePath("update")));
}

QTEST_GUILESS_MAIN(TestConfigDocument)
#include "tst_configdocument.moc"

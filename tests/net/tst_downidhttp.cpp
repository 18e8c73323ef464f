/*
 * Drives TDownIdHttp against a loopback HTTP site and checks its status, its progress and what it
 * leaves on disk. Download builds a worker with a progress receiver set to report every step. It
 * then pumps the event loop until the done callback has copied out iStat, FilePath and Error.
 * iStat is 2 on success. The rows expect 0 for a transfer that failed (cut off, error page, no
 * archive, https, full disk) and -1 for a refused CRC, signature, entry or reference. Packages
 * come from TestVendor, whose public key is handed to the worker.
 */
#include "net/Crc32.h"
#include "net/TDownIdHttp.h"

#include "LoopbackSite.h"
#include "SignedPackage.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>

// SiteReply is a column type in badDownloads_data, so QTest needs it registered as a metatype.
Q_DECLARE_METATYPE(SiteReply)

namespace {

// What one download leaves behind: the worker's status, its final file path and error text, and
// each progress value in the order it was reported.
struct Outcome {
    qint8 iStat = 0;
    QString filePath;
    QString error;
    QList<qintptr> percents;
};

// Runs one download the way its creators do and collects the percentages it reports.
Outcome Download(const QString& url, const QString& path, quint32 crc, qint8 unzip, bool exec = false,
                 const QString& key = QString(), const QString& runpara = QString(), bool ref = false)
{
    Outcome outcome;
    // Every makes the receiver pass on each position, so the tests can check that the values rise
    // and end at 100.
    TProgressSignals window(TProgressSignals::TPositions::Every);
    QObject::connect(&window, &TProgressSignals::Position,
                     [&](qint64 percent) { outcome.percents.append(percent); });
    auto* worker = new TDownIdHttp(window.Poster(), url, path, ref, crc, unzip, exec, runpara);
    worker->SetPublicKeyHex(key);
    bool done = false;
    // The callback fills the locals by reference and sets done, which qWaitFor below polls while
    // it runs the event loop.
    worker->SetOnDone([&](TWorkerThread* finished) {
        auto* down = static_cast<TDownIdHttp*>(finished);
        outcome.iStat = down->iStat;
        outcome.filePath = down->FilePath();
        outcome.error = down->Error();
        done = true;
    });
    worker->Start();
    // Returning before the callback ran would leave it holding references into this frame, so a
    // stuck download ends the whole run instead.
    if (!QTest::qWaitFor([&] { return done; }, 60000))
        qFatal("download did not end");
    return outcome;
}

QByteArray Pattern(int size)
{
    // Byte i is (i * 131) % 251, so i = 2 gives 11. The period of 251 matches no power-of-two
    // chunk size, so lost or reordered chunks change the bytes and the CRC.
    QByteArray bytes(size, 0);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131) % 251);
    return bytes;
}

quint32 CrcOf(const QByteArray& bytes)
{
    // GetFileCrc takes a path, so the bytes go through a throwaway file first.
    QTemporaryDir dir;
    WriteFile(dir.filePath("c"), bytes);
    return GetFileCrc(dir.filePath("c"));
}

} // namespace

class TestDownIdHttp : public QObject {
    Q_OBJECT
private slots:
    void percent_data();
    void percent();
    void downloadsWithProgressAndCrc();
    void keepsOrUnpacksByExtension_data();
    void keepsOrUnpacksByExtension();
    void unpacksVerifiedPackageAndStartsItsProgram();
    void badDownloads_data();
    void badDownloads();
    void refusedPackageIsNeitherUnpackedNorStarted_data();
    void refusedPackageIsNeitherUnpackedNorStarted();
    void fullDiskKeepsEarlierFile();
};

void TestDownIdHttp::percent_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("expected");
    QTest::newRow("quarter") << qint64(250) << qint64(1000) << 25;
    QTest::newRow("all") << qint64(1000) << qint64(1000) << 100;
    // Halves round to even: 12.5 gives 12, 37.5 gives 38 and 62.5 gives 62.
    QTest::newRow("12.5 to even") << qint64(1) << qint64(8) << 12;
    QTest::newRow("37.5 to even") << qint64(3) << qint64(8) << 38;
    QTest::newRow("62.5 to even") << qint64(5) << qint64(8) << 62;
    // 2/3 is 66.67, which rounds to the nearest whole number, 67.
    QTest::newRow("two thirds") << qint64(2) << qint64(3) << 67;
    // A zero total gives 0 rather than a division.
    QTest::newRow("no total") << qint64(5) << qint64(0) << 0;
    // 3 GiB of 4 GiB is 75, and both counts lie beyond the range of int.
    QTest::newRow("big file") << qint64(3) * 1024 * 1024 * 1024 << qint64(4) * 1024 * 1024 * 1024 << 75;
}

void TestDownIdHttp::percent()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(int, expected);
    QCOMPARE(TDownIdHttp::Percent(received, total), expected);
}

void TestDownIdHttp::downloadsWithProgressAndCrc()
{
    LoopbackSite site;
    // 3 MiB, so that several progress steps are reported.
    const QByteArray body = Pattern(3 * 1024 * 1024);
    site.Serve("soft/update.zip", {200, body});
    QTemporaryDir dir;
    // An earlier file at the target must be replaced by the download.
    WriteFile(dir.filePath("update.zip"), "earlier file");
    // unzip 1 keeps the ZIP packed, so the file can be compared byte for byte.
    const Outcome outcome = Download(site.Url("soft/update.zip"), dir.filePath("update.zip"), CrcOf(body), 1);
    QCOMPARE(outcome.iStat, qint8(2));
    QCOMPARE(ReadAll(dir.filePath("update.zip")), body);
    QVERIFY(!outcome.percents.isEmpty());
    QCOMPARE(outcome.percents.last(), qintptr(100));
    // Each value must be strictly above the one before: no repeats and no going back.
    for (int i = 1; i < outcome.percents.size(); ++i)
        QVERIFY(outcome.percents[i] > outcome.percents[i - 1]);

    // A reference text names the file; capitals in the scheme are accepted.
    site.Serve("soft/where.txt", {200, site.Url("soft/update.zip").replace("http://", "HTTP://").toUtf8()});
    // With ref true, the body fetched is taken as the real URL. A CRC of 0 turns the CRC check
    // off.
    const Outcome viaReference =
        Download(site.Url("soft/where.txt"), dir.filePath("copy.bin"), 0, 1, false, {}, {}, true);
    QCOMPARE(viaReference.iStat, qint8(2));
    QCOMPARE(ReadAll(dir.filePath("copy.bin")), body);
}

void TestDownIdHttp::keepsOrUnpacksByExtension_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint8>("unzip");
    QTest::addColumn<bool>("unpacked");
    // With unzip 0 the choice rests on the last extension in any case: .zip unpacks, while
    // .zip.old and no extension keep the file. unzip 1 always keeps the file and 2 always unpacks
    // it.
    QTest::newRow("zip by extension") << "up.zip" << qint8(0) << true;
    QTest::newRow("ZIP in capitals") << "UP.ZIP" << qint8(0) << true;
    QTest::newRow("zip.old") << "update.zip.old" << qint8(0) << false;
    QTest::newRow("no dot") << "package" << qint8(0) << false;
    QTest::newRow("kept packed") << "update.zip" << qint8(1) << false;
    QTest::newRow("unpacked whatever the name") << "package" << qint8(2) << true;
}

void TestDownIdHttp::keepsOrUnpacksByExtension()
{
    QFETCH(QString, file);
    QFETCH(qint8, unzip);
    QFETCH(bool, unpacked);
    QTemporaryDir dir;
    TestVendor vendor(dir.path());
    // A signed package with one entry. Its public key goes to every row, including those that keep
    // it packed.
    QVERIFY(vendor.Package(dir.filePath("p.zip"), {{"update", "#!/bin/sh\n", S_IFREG | 0755}}, "1.0.0.2"));
    LoopbackSite site;
    site.Serve("p", {200, ReadAll(dir.filePath("p.zip"))});
    QVERIFY(QDir().mkpath(dir.filePath("app")));
    const Outcome outcome =
        Download(site.Url("p"), dir.filePath("app/") + file, 0, unzip, false, vendor.publicKeyHex);
    QCOMPARE(outcome.iStat, qint8(2));
    // Unpacking puts the entry beside the target name and removes the ZIP. Keeping the file does
    // the opposite.
    QCOMPARE(QFile::exists(dir.filePath("app/update")), unpacked);
    QCOMPARE(QFile::exists(dir.filePath("app/") + file), !unpacked);
    QVERIFY(!QFile::exists(dir.filePath("app/vorka-files.txt")));
}

void TestDownIdHttp::unpacksVerifiedPackageAndStartsItsProgram()
{
    QTemporaryDir dir;
    TestVendor vendor(dir.path());
    const QByteArray program = "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/started\"\n";
    QVERIFY(vendor.Package(dir.filePath("Korvane.zip"),
                           {{"Korvane", program, S_IFREG | 0755}, {"lib/x.dat", "x"}}, "1.0.0.0"));
    const QByteArray bytes = ReadAll(dir.filePath("Korvane.zip"));
    LoopbackSite site;
    site.Serve("soft/sltq.zip", {200, bytes});
    // The ZIP sits in a folder named after it. On success FilePath points at the program with the
    // same base name, not at the ZIP.
    const QString path = dir.filePath("Tool/Korvane/Korvane.zip");
    QVERIFY(QDir().mkpath(dir.filePath("Tool/Korvane")));
    // exec true starts the program after unpacking and passes runpara to it. The CRC is checked as
    // well.
    const Outcome outcome = Download(site.Url("soft/sltq.zip"), path, CrcOf(bytes), 0, true,
                                     vendor.publicKeyHex, "-uABC 'x';$(touch /tmp/no)");
    QVERIFY2(outcome.iStat == 2, qPrintable(outcome.error));
    QCOMPARE(outcome.filePath, dir.filePath("Tool/Korvane/Korvane"));
    // The ZIP is removed once unpacked, and the entry lib/x.dat is created together with its
    // subfolder.
    QVERIFY(!QFile::exists(path));
    QCOMPARE(ReadAll(dir.filePath("Tool/Korvane/lib/x.dat")), QByteArray("x"));
    // The command line reaches the program as one argument, untouched by any shell.
    // The shell makes the file before echo fills it: wait for the whole line, not the file.
    QTRY_COMPARE_WITH_TIMEOUT(ReadAll(dir.filePath("Tool/Korvane/started")),
                              QByteArray("-uABC 'x';$(touch /tmp/no)\n"), 10000);
}

void TestDownIdHttp::badDownloads_data()
{
    QTest::addColumn<SiteReply>("reply");
    QTest::addColumn<bool>("withCrc");
    QTest::addColumn<int>("stat");
    QTest::addColumn<bool>("written");
    const QByteArray body = Pattern(100000);
    // The third field declares 100000 bytes while only 40000 are sent, so the transfer counts as
    // failed and nothing is written.
    QTest::newRow("cut off") << SiteReply{200, body.left(40000), 100000} << false << 0 << false;
    QTest::newRow("error page") << SiteReply{404, "<html>404</html>"} << false << 0 << false;
    // A CRC mismatch gives -1 but, unlike a failed transfer, leaves the file in place.
    QTest::newRow("crc mismatch") << SiteReply{200, body.left(99999) + "!"} << true << -1 << true;
    QTest::newRow("html saved, crc checked") << SiteReply{200, "<html>busy</html>"} << true << -1 << true;
    // Without a CRC an HTML page is taken as the package; the updater's signed list refuses it later.
    QTest::newRow("html saved, no crc") << SiteReply{200, "<html>busy</html>"} << false << 2 << true;
}

void TestDownIdHttp::badDownloads()
{
    QFETCH(SiteReply, reply);
    QFETCH(bool, withCrc);
    QFETCH(int, stat);
    QFETCH(bool, written);
    LoopbackSite site;
    site.Serve("soft/update.zip", reply);
    QTemporaryDir dir;
    const Outcome outcome = Download(site.Url("soft/update.zip"), dir.filePath("update.zip"),
                                     withCrc ? CrcOf(Pattern(100000)) : 0, 1);
    QCOMPARE(int(outcome.iStat), stat);
    QCOMPARE(QFile::exists(dir.filePath("update.zip")), written);
}

void TestDownIdHttp::refusedPackageIsNeitherUnpackedNorStarted_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("stat");
    QTest::newRow("unsigned") << "unsigned" << -1;
    QTest::newRow("other key") << "otherkey" << -1;
    QTest::newRow("changed after signing") << "tamper" << -1;
    QTest::newRow("no archive at all") << "html" << 0;
    QTest::newRow("parent entry") << "escape" << -1;
    QTest::newRow("reference is no url") << "reference" << -1;
    QTest::newRow("https") << "https" << 0;
}

void TestDownIdHttp::refusedPackageIsNeitherUnpackedNorStarted()
{
    QFETCH(QString, fault);
    QFETCH(int, stat);
    QTemporaryDir dir;
    // other signs the otherkey row with a key the worker was not given.
    TestVendor vendor(dir.path()), other(dir.path(), 9);
    const QByteArray program = "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n";
    QList<ZipItem> items{{"Tool", program, S_IFREG | 0755}};
    if (fault == "escape")
        items.append(ZipItem{"../../outside.txt", "bad"});
    const QString zip = dir.filePath("Tool.zip");
    // Both these rows write the ZIP unsigned, and the escape row adds an entry that points two
    // folders up.
    if (fault == "unsigned" || fault == "escape")
        QVERIFY(WriteZip(zip, items));
    else
        QVERIFY((fault == "otherkey" ? other : vendor).Package(zip, items, "1.0.0.0"));
    if (fault == "tamper")
        QVERIFY(ReplaceEntry(zip, "Tool", "#!/bin/sh\ntouch \"$HOME/owned\"\n"));
    QByteArray bytes = ReadAll(zip);
    // The html row serves a page in place of any archive, and the worker reports 0.
    if (fault == "html")
        bytes = "<html><body>maintenance</body></html>";
    LoopbackSite site;
    site.Serve("soft/Tool.zip", {200, bytes});
    // The reference row fetches this file, whose body names an ftp URL.
    site.Serve("soft/ref.txt", {200, "ftp://elsewhere/Tool.zip"});
    QString url = site.Url("soft/Tool.zip");
    if (fault == "https")
        url.replace("http://", "https://");
    const QString path = dir.filePath("app/Tool/Tool.zip");
    QVERIFY(QDir().mkpath(dir.filePath("app/Tool")));
    const Outcome outcome = Download(fault == "reference" ? site.Url("soft/ref.txt") : url, path, 0, 0, true,
                                     vendor.publicKeyHex, {}, fault == "reference");
    QCOMPARE(int(outcome.iStat), stat);
    QVERIFY(!QFile::exists(dir.filePath("app/Tool/Tool")));
    QVERIFY(!QFile::exists(dir.filePath("outside.txt")));
    // Nothing refused stays behind: neither the package nor a half-filled staging folder.
    QVERIFY(!QFile::exists(path));
    // The app folder must hold only Tool, with no hidden staging folder beside it.
    QCOMPARE(QDir(dir.filePath("app")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"Tool"});
    // A started program would run apart from the worker, so the test waits a little before
    // checking that it left no mark.
    QTest::qWait(300);
    QVERIFY(!QFile::exists(dir.filePath("app/Tool/started")));
}

void TestDownIdHttp::fullDiskKeepsEarlierFile()
{
    QTemporaryDir dir;
    const QString small = dir.filePath("small");
    QVERIFY(QDir().mkpath(small));
    // A 64 KiB tmpfs fills up long before the 200000-byte download is written.
    if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP("a small tmpfs needs root");
    WriteFile(small + "/update.zip", "earlier file");
    LoopbackSite site;
    site.Serve("soft/update.zip", {200, Pattern(200000)});
    const Outcome outcome = Download(site.Url("soft/update.zip"), small + "/update.zip", 0, 1);
    // Everything is read before unmounting and checked after it, so a failed QCOMPARE cannot
    // return while the mount is still in place.
    const QByteArray kept = ReadAll(small + "/update.zip");
    // Hidden files are listed too, so no temporary file from the failed write may remain.
    const QStringList left = QDir(small).entryList(QDir::Files | QDir::Hidden);
    ::umount2(QFile::encodeName(small).constData(), MNT_DETACH);
    QCOMPARE(outcome.iStat, qint8(0));
    QCOMPARE(kept, QByteArray("earlier file"));
    QCOMPARE(left, QStringList({"update.zip"}));
}

QTEST_GUILESS_MAIN(TestDownIdHttp)
#include "tst_downidhttp.moc"

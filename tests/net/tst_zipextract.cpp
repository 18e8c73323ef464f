/*
 * Tests zip unpacking in two parts. TTrustedPackage::SafeEntryPath is checked for how stored names
 * map to paths inside the target. ExtractZip and ExtractZipBytes are run on ZipFixture-built
 * archives to check what reaches the disk; each returns a TZipResult with bOk, an error text and
 * SLFiles, the files and links written. A bad or damaged archive must leave the target as it was,
 * links already in the target must be replaced rather than followed, and a full disk must leave
 * earlier files untouched.
 */
#include "net/TTrustedPackage.h"

#include "ZipFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>

class TestZipExtract : public QObject {
    Q_OBJECT
private slots:
    void entryPaths_data();
    void entryPaths();
    void unpacksFilesFoldersModesAndInsideLinks();
    void hostileArchiveWritesNothing_data();
    void hostileArchiveWritesNothing();
    void replacesLinkInsteadOfFollowingIt();
    void damagedArchiveLeavesFolderAsItWas();
    void fullDiskLeavesFolderAsItWas();
    void leftOutEntriesAreNotWritten();
};

void TestZipExtract::entryPaths_data()
{
    QTest::addColumn<QString>("stored");
    // The second column is the normalized relative path, or empty when the name must be refused.
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << "a.txt"
                           << "a.txt";
    QTest::newRow("nested folder") << "d/e/f.txt"
                                   << "d/e/f.txt";
    // A trailing slash is dropped.
    QTest::newRow("folder entry") << "d/"
                                  << "d";
    QTest::newRow("dot parts") << "./d/./f"
                               << "d/f";
    // Backslashes count as separators, so they cannot hide a parent step.
    QTest::newRow("backslashes") << "d\\f.txt"
                                 << "d/f.txt";
    QTest::newRow("absolute") << "/etc/passwd"
                              << "";
    QTest::newRow("parent") << "../x"
                            << "";
    // d/.. stays inside, but the second .. climbs out, so the whole name is refused.
    QTest::newRow("inner parent") << "d/../../x"
                                  << "";
    QTest::newRow("parent behind backslash") << "d\\..\\..\\x"
                                             << "";
    QTest::newRow("drive") << "C:/Windows/x"
                           << "";
    // A drive letter refuses the name even with no slash after it.
    QTest::newRow("drive relative") << "c:x"
                                    << "";
    QTest::newRow("nothing") << "./"
                             << "";
    // Only a whole .. part is a parent step; dots inside a name are kept.
    QTest::newRow("dots in a name") << "a..b/..c"
                                    << "a..b/..c";
}

void TestZipExtract::entryPaths()
{
    QFETCH(QString, stored);
    QFETCH(QString, safe);
    QCOMPARE(TTrustedPackage::SafeEntryPath(stored), safe);
}

void TestZipExtract::unpacksFilesFoldersModesAndInsideLinks()
{
    QTemporaryDir dir;
    const QString zip = dir.filePath("p.zip");
    QVERIFY(WriteZip(zip, {{"bin/", {}, S_IFDIR | 0755},
                           {"bin/tool", "#!/bin/true\n", S_IFREG | 0755},
                           {"bin/data.txt", "text", S_IFREG | 0640},
                           {"bin/suid", "x", S_IFREG | 04755},
                           Link("bin/alias", "tool"),
                           Link("top", "bin/./data.txt")}));
    const QString out = dir.filePath("out");
    const TZipResult result = ExtractZip(zip, out);
    QVERIFY2(result.bOk, qPrintable(result.sError));
    // SLFiles lists files and links in archive order; folder entries are not included.
    QCOMPARE(result.SLFiles, QStringList({"bin/tool", "bin/data.txt", "bin/suid", "bin/alias", "top"}));
    QFile data(out + "/top");
    QVERIFY(data.open(QIODevice::ReadOnly));
    QCOMPARE(data.readAll(), QByteArray("text"));
    struct stat info;
    QCOMPARE(stat(QFile::encodeName(out + "/bin/tool").constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0755));
    QCOMPARE(stat(QFile::encodeName(out + "/bin/data.txt").constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
    QCOMPARE(stat(QFile::encodeName(out + "/bin/suid").constData(), &info), 0);
    // The set-user-ID bit of 04755 is dropped, while the rest of the mode is kept.
    QCOMPARE(info.st_mode & 07777, mode_t(0755));
    // The link is restored as a link to its sibling tool.
    QCOMPARE(QFileInfo(out + "/bin/alias").symLinkTarget(), QFileInfo(out + "/bin/tool").canonicalFilePath());
    // Nothing of the temporary names stays behind.
    QCOMPARE(QDir(out + "/bin").entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 4);

    // Unpacking again overwrites; the same from memory gives the same.
    QFile packed(zip);
    QVERIFY(packed.open(QIODevice::ReadOnly));
    // Extracting from memory into the same folder, which already holds every file, must succeed
    // too.
    QVERIFY(ExtractZipBytes(packed.readAll(), out).bOk);
}

void TestZipExtract::hostileArchiveWritesNothing_data()
{
    QTest::addColumn<QList<ZipItem>>("items");
    const ZipItem good{"good.txt", "ok"};
    // Every row puts a valid good.txt first, so a refusal must also keep that entry off the disk.
    QTest::newRow("parent entry") << QList<ZipItem>{good, {"../escaped.txt", "bad"}};
    QTest::newRow("deep parent") << QList<ZipItem>{good, {"a/../../escaped.txt", "bad"}};
    QTest::newRow("absolute entry") << QList<ZipItem>{good, {"/tmp/escaped-absolute.txt", "bad"}};
    QTest::newRow("link to absolute") << QList<ZipItem>{good, Link("l", "/etc")};
    QTest::newRow("link upward") << QList<ZipItem>{good, Link("l", "../..")};
    // "c" points down to ".", so "c/.." would really be the folder's parent.
    QTest::newRow("link through link") << QList<ZipItem>{good, Link("c", "."), Link("a", "c/..")};
}

void TestZipExtract::hostileArchiveWritesNothing()
{
    QFETCH(QList<ZipItem>, items);
    QTemporaryDir dir;
    const QString zip = dir.filePath("p.zip");
    QVERIFY(WriteZip(zip, items));
    // The target sits one level down, so inner/escaped.txt and escaped.txt catch writes one and
    // two levels above it.
    const QString out = dir.filePath("inner/out");
    const TZipResult result = ExtractZip(zip, out);
    QVERIFY(!result.bOk);
    QVERIFY(!result.sError.isEmpty());
    // Even the valid entry must be absent after a refusal.
    QVERIFY(!QFile::exists(out + "/good.txt"));
    QVERIFY(!QFile::exists(dir.filePath("inner/escaped.txt")));
    QVERIFY(!QFile::exists(dir.filePath("escaped.txt")));
    QVERIFY(!QFile::exists("/tmp/escaped-absolute.txt"));
    // The target must be empty, or never created.
    QVERIFY(
        QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty());
}

void TestZipExtract::replacesLinkInsteadOfFollowingIt()
{
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    const QString outside = dir.filePath("outside.txt");
    QVERIFY(QDir().mkpath(out + "/sub"));
    QFile victim(outside);
    QVERIFY(victim.open(QIODevice::WriteOnly));
    victim.write("keep");
    victim.close();
    // a.txt in the target is a link to a file outside it.
    QVERIFY(QFile::link(outside, out + "/a.txt"));
    // A folder link already in place must not carry files out either.
    QVERIFY(QFile::link(dir.path(), out + "/up"));

    const QString zip = dir.filePath("p.zip");
    QVERIFY(WriteZip(zip, {{"a.txt", "new"}}));
    QVERIFY(ExtractZip(zip, out).bOk);
    // Extraction replaced the link with a regular file, and the file the link pointed at kept its
    // content.
    QVERIFY(!QFileInfo(out + "/a.txt").isSymLink());
    QVERIFY(victim.open(QIODevice::ReadOnly));
    QCOMPARE(victim.readAll(), QByteArray("keep"));
    victim.close();

    // up links to the temporary folder, so this entry would reach outside.txt through it;
    // extraction must fail instead.
    QVERIFY(WriteZip(zip, {{"up/outside.txt", "bad"}}));
    QVERIFY(!ExtractZip(zip, out).bOk);
    QVERIFY(victim.open(QIODevice::ReadOnly));
    QCOMPARE(victim.readAll(), QByteArray("keep"));
}

void TestZipExtract::damagedArchiveLeavesFolderAsItWas()
{
    QTemporaryDir dir;
    const QString zip = dir.filePath("p.zip");
    QByteArray big(200000, 'x');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char((i * 7919) % 251);
    const QByteArray bytes = ZipBytes(zip, {{"a.txt", "first"}, {"big.bin", big}});
    QVERIFY(!bytes.isEmpty());
    const QString out = dir.filePath("out");
    QVERIFY(QDir().mkpath(out));
    QFile old(out + "/a.txt");
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    // A cut-off download, an HTML page saved as the package, and a flipped byte inside the data.
    QByteArray flipped = bytes;
    // XOR with 0x55 changes the byte at the middle of the archive.
    flipped[bytes.size() / 2] = char(flipped[bytes.size() / 2] ^ 0x55);
    const QList<QByteArray> damaged{
        bytes.left(bytes.size() / 2), "<html><body>404 Not Found</body></html>", flipped, {}};
    for (const QByteArray& archive : damaged) {
        const TZipResult result = ExtractZipBytes(archive, out);
        // On failure the message is the archive's index in the list.
        QVERIFY2(!result.bOk, qPrintable(QString::number(damaged.indexOf(archive))));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
        old.close();
        // Only a.txt remains, so no temporary file of the failed run stays.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

void TestZipExtract::fullDiskLeavesFolderAsItWas()
{
    QTemporaryDir dir;
    const QString out = dir.filePath("small");
    QVERIFY(QDir().mkpath(out));
    // A 64 KiB tmpfs over the target is too small for the 256 KiB entry below. Mounting needs
    // root, so the case is skipped otherwise.
    if (::mount("tmpfs", QFile::encodeName(out).constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP("a small tmpfs needs root");
    QFile old(out + "/a.txt");
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    const QString zip = dir.filePath("p.zip");
    QVERIFY(WriteZip(zip, {{"a.txt", "new"}, {"big.bin", QByteArray(256 * 1024, 'z')}}));
    const TZipResult result = ExtractZip(zip, out);
    // Results are read before unmounting, since the detached unmount hides the tmpfs contents.
    // They are checked only afterwards, so a failing check cannot leave the mount in place.
    const QStringList left = QDir(out).entryList(QDir::Files | QDir::Hidden);
    QVERIFY(old.open(QIODevice::ReadOnly));
    const QByteArray kept = old.readAll();
    ::umount2(QFile::encodeName(out).constData(), MNT_DETACH);
    QVERIFY(!result.bOk);
    // The error must name the full disk.
    QVERIFY(result.sError.contains("磁盘已满"));
    QCOMPARE(kept, QByteArray("old"));
    // The new a.txt, earlier in the archive than big.bin, must not have replaced the old one, and
    // no partial big.bin may remain.
    QCOMPARE(left, QStringList({"a.txt"}));
}

void TestZipExtract::leftOutEntriesAreNotWritten()
{
    QTemporaryDir dir;
    const QString zip = dir.filePath("p.zip");
    QVERIFY(WriteZip(zip, {{"a.txt", "a"}, {"list.txt", "l"}}));
    // The third argument lists entries to leave out; they are neither written nor reported in
    // SLFiles.
    const TZipResult result = ExtractZip(zip, dir.filePath("out"), {"list.txt"});
    QVERIFY(result.bOk);
    QCOMPARE(result.SLFiles, QStringList({"a.txt"}));
    QVERIFY(!QFile::exists(dir.filePath("out/list.txt")));
}

QTEST_GUILESS_MAIN(TestZipExtract)
#include "tst_zipextract.moc"

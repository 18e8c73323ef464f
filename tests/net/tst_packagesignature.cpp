/*
 * Tests package signing and checking. TPackageSigner builds a file list headed by a version line
 * and signs it with an Ed25519 secret kept as hex in a key file. TTrustedPackage opens a ZIP,
 * checks its list and signature against a public key, stages the files in a folder, then moves
 * them into place or discards them. initTestCase makes one random seed and its public key for the
 * whole run, and SignedPackage rebuilds and signs package.zip each time it is called. MakeZip and
 * ReadEntry use libzip directly, so tests can rebuild an archive with its list or signature
 * edited, removed or re-signed.
 */
#include "TPackageSigner.h"
#include "net/TTrustedPackage.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

namespace {

QByteArray RandomSeed()
{
    // 32 bytes, filled as eight 32-bit words from the system generator and used as an Ed25519
    // secret seed.
    QByteArray seed(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(seed.data()), 8);
    return seed;
}

// Writes a ZIP holding `entries` (name → content; a name ending in "/" is a folder).
void MakeZip(const QString& path, const QList<std::pair<QByteArray, QByteArray>>& entries)
{
    // ZIP_CREATE would open an existing file and add to it, so the old archive is removed first.
    QFile::remove(path);
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE, &code);
    // QVERIFY inside a helper returns from the helper only; the test is marked failed but goes on.
    QVERIFY(archive);
    for (const auto& [name, content] : entries) {
        if (name.endsWith('/')) {
            QVERIFY(zip_dir_add(archive, name.constData(), 0) >= 0);
            continue;
        }
        zip_source_t* source =
            zip_source_buffer(archive, content.constData(), zip_uint64_t(content.size()), 0);
        QVERIFY(zip_file_add(archive, name.constData(), source, ZIP_FL_OVERWRITE) >= 0);
    }
    // Data is written only at zip_close, so its result shows whether the archive was made.
    QCOMPARE(zip_close(archive), 0);
}

QByteArray ReadEntry(const QString& path, const char* name)
{
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, nullptr);
    zip_stat_t stat;
    QByteArray data;
    // A missing archive or entry gives an empty array, which callers test for.
    if (archive && zip_stat(archive, name, 0, &stat) == 0) {
        data.resize(qsizetype(stat.size));
        zip_file_t* file = zip_fopen(archive, name, 0);
        zip_fread(file, data.data(), stat.size);
        zip_fclose(file);
    }
    // The archive is only read, so it is closed without writing.
    zip_discard(archive);
    return data;
}

} // namespace

class TestPackageSignature : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void signedPackageVerifies();
    void tamperedPackageIsRefused_data();
    void tamperedPackageIsRefused();
    void movesIntoFolderInOneStepKeepingOtherFiles_data();
    void movesIntoFolderInOneStepKeepingOtherFiles();
    void listOfFolderMatchesListOfZip();
    void rfc8032Vector();

private:
    QString SignedPackage();
    TTrustedPackage Open(const QString& path)
    {
        // Every test stages into the same folder inside dir and checks against the run's public
        // key.
        return TTrustedPackage::Open(path, dir.filePath("staging"), publicHex);
    }
    QTemporaryDir dir;
    QByteArray seed;
    QString publicHex;
    QString keyFile;
    // One program file, one folder entry and one file whose name holds a blank. Folder entries are
    // left out of the file list.
    const QList<std::pair<QByteArray, QByteArray>> files = {
        {"vorka", "\x7f"
                  "ELF program"},
        {"Data/", {}},
        {"Data/readme name.txt", "text with a blank in its name"}};
};

void TestPackageSignature::initTestCase()
{
    QVERIFY(dir.isValid());
    seed = RandomSeed();
    publicHex = QString::fromLatin1(TPackageSigner::PublicKeyOf(seed).toHex());
    keyFile = dir.filePath("vendor.key");
    QFile key(keyFile);
    QVERIFY(key.open(QIODevice::WriteOnly));
    // The key file holds the seed as hex on one line, which SignZip reads back.
    key.write(seed.toHex() + '\n');
}

QString TestPackageSignature::SignedPackage()
{
    const QString path = dir.filePath("package.zip");
    MakeZip(path, files);
    QString error;
    // A signing failure is only logged, and the caller's check on the package then fails with its
    // own error.
    if (!TPackageSigner::SignZip(path, QStringLiteral("1.6.0.0"), keyFile, &error))
        qWarning() << error;
    return path;
}

void TestPackageSignature::signedPackageVerifies()
{
    TTrustedPackage check = Open(SignedPackage());
    QVERIFY2(check.Ok(), qPrintable(check.Error()));
    QCOMPARE(check.Version(), QStringLiteral("1.6.0.0"));
    // Only files are listed, not the Data/ folder entry, and in this order.
    QCOMPARE(check.Files(), QStringList({"Data/readme name.txt", "vorka"}));
    QFile staged(check.StagedPath("vorka"));
    QVERIFY(staged.open(QIODevice::ReadOnly));
    QCOMPARE(staged.readAll(), files[0].second);
    // Discard removes the staging folder together with its files.
    check.Discard();
    QVERIFY(!QFileInfo::exists(dir.filePath("staging")));
    // Signing again replaces the list and signature rather than listing them.
    QString error;
    QVERIFY(TPackageSigner::SignZip(dir.filePath("package.zip"), QStringLiteral("1.7"), keyFile, &error));
    TTrustedPackage again = Open(dir.filePath("package.zip"));
    QVERIFY2(again.Ok(), qPrintable(again.Error()));
    QCOMPARE(again.Version(), QStringLiteral("1.7"));
    QCOMPARE(again.Files().size(), 2);
    again.Discard();

    // A look at the program file alone writes nothing else, yet knows the whole list.
    TTrustedPackage look = TTrustedPackage::OpenFiles(dir.filePath("package.zip"), dir.filePath("staging"),
                                                      {"vorka"}, publicHex);
    QVERIFY2(look.Ok(), qPrintable(look.Error()));
    QCOMPARE(look.Files().size(), 2);
    // Only the asked-for file is staged, though Files still reports both.
    QCOMPARE(QDir(dir.filePath("staging")).entryList(QDir::Files), QStringList{"vorka"});
    QVERIFY(!QFileInfo::exists(look.StagedPath("Data/readme name.txt")));
    look.Discard();
    const TTrustedPackage missing = TTrustedPackage::OpenFiles(
        dir.filePath("package.zip"), dir.filePath("staging"), {"update"}, publicHex);
    // Asking for a file the package does not hold fails, and the staging folder is removed again.
    QVERIFY(!missing.Ok());
    QVERIFY(!QFileInfo::exists(dir.filePath("staging")));
}

void TestPackageSignature::tamperedPackageIsRefused_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("file content changed") << "content";
    QTest::newRow("unlisted file added") << "added";
    QTest::newRow("listed file removed") << "removed";
    QTest::newRow("version in the list edited") << "version";
    QTest::newRow("signed by another key") << "otherkey";
    QTest::newRow("signature missing") << "nosignature";
    QTest::newRow("list missing") << "nolist";
    QTest::newRow("not a zip") << "garbage";
}

void TestPackageSignature::tamperedPackageIsRefused()
{
    QFETCH(QString, change);
    const QString path = SignedPackage();
    // The list and signature of a good package are kept, so each row can rebuild the archive with
    // one thing changed.
    QByteArray list = ReadEntry(path, TTrustedPackage::ListEntry);
    QByteArray signature = ReadEntry(path, TTrustedPackage::SignatureEntry);
    QVERIFY(!list.isEmpty() && !signature.isEmpty());
    QList<std::pair<QByteArray, QByteArray>> entries = files;
    if (change == "content")
        entries[0].second += "!";
    else if (change == "added")
        entries.append(std::pair<QByteArray, QByteArray>("extra.so", "code"));
    else if (change == "removed")
        entries.removeAt(2);
    else if (change == "version")
        list.replace("version 1.6.0.0", "version 9.9.9.9");
    else if (change == "otherkey")
        signature = TPackageSigner::Sign(list, RandomSeed()).toHex() + '\n';
    if (change != "nolist")
        entries.append(std::pair<QByteArray, QByteArray>(TTrustedPackage::ListEntry, list));
    if (change != "nosignature")
        entries.append(std::pair<QByteArray, QByteArray>(TTrustedPackage::SignatureEntry, signature));
    MakeZip(path, entries);
    // The archive is made first, then overwritten with bytes that begin like a ZIP but are not
    // one.
    if (change == "garbage") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("PK not really");
    }
    const TTrustedPackage check = Open(path);
    QVERIFY(!check.Ok());
    QVERIFY(!check.Error().isEmpty());
    // Nothing of a refused package stays on disk.
    QVERIFY(!QFileInfo::exists(dir.filePath("staging")));
    // A look at the program file alone still checks every file.
    const TTrustedPackage look =
        TTrustedPackage::OpenFiles(path, dir.filePath("staging"), {"vorka"}, publicHex);
    QVERIFY(!look.Ok());
    QVERIFY(!QFileInfo::exists(dir.filePath("staging")));
}

void TestPackageSignature::movesIntoFolderInOneStepKeepingOtherFiles_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("new folder") << false;
    QTest::newRow("folder of an older copy") << true;
}

void TestPackageSignature::movesIntoFolderInOneStepKeepingOtherFiles()
{
    QFETCH(bool, existing);
    QTemporaryDir target;
    const QString folder = target.filePath("Tool");
    if (existing) {
        QVERIFY(QDir().mkpath(folder + "/Data"));
        for (const char* name : {"/vorka", "/Data/own.cfg", "/own.txt"}) {
            QFile file(folder + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old");
        }
    }
    TTrustedPackage package =
        TTrustedPackage::Open(SignedPackage(), target.filePath(".Tool.staging"), publicHex);
    QVERIFY2(package.Ok(), qPrintable(package.Error()));
    QVERIFY2(package.MoveInto(folder), qPrintable(package.Error()));
    auto read = [&](const char* name) {
        QFile file(folder + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    QCOMPARE(read("/vorka"), files[0].second);
    QCOMPARE(read("/Data/readme name.txt"), files[2].second);
    // Files the package does not hold survive in an existing folder, while the package's vorka
    // replaces the old one.
    QCOMPARE(read("/own.txt"), existing ? QByteArray("old") : QByteArray("<missing>"));
    QCOMPARE(read("/Data/own.cfg"), existing ? QByteArray("old") : QByteArray("<missing>"));
    QCOMPARE(QDir(target.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"Tool"});
}

void TestPackageSignature::listOfFolderMatchesListOfZip()
{
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath("Data"));
    // The same files on disk, without the folder entry, which mkpath above has already made.
    for (const auto& [name, content] : files) {
        if (name.endsWith('/'))
            continue;
        QFile file(folder.filePath(QString::fromUtf8(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QString error;
    const QByteArray fromFolder = TPackageSigner::ListForFolder(folder.path(), "2.0", &error);
    QVERIFY2(!fromFolder.isEmpty(), qPrintable(error));
    QCOMPARE(fromFolder, TPackageSigner::ListForZip(SignedPackage(), "2.0", &error));
    QVERIFY(fromFolder.startsWith("vorka-files 1\nversion 2.0\nfile "));
    // A version holding a newline would add a line to the list, so an empty result is returned.
    QVERIFY(TPackageSigner::ListForZip(SignedPackage(), "two\nlines", &error).isEmpty());
}

// RFC 8032, section 7.1, test 2: nettle's Ed25519 is the standard one.
void TestPackageSignature::rfc8032Vector()
{
    const QByteArray secret =
        QByteArray::fromHex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
    const QByteArray publicKey =
        QByteArray::fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const QByteArray signature =
        QByteArray::fromHex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                            "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    const QByteArray message = QByteArray::fromHex("72");
    QCOMPARE(TPackageSigner::PublicKeyOf(secret), publicKey);
    QCOMPARE(TPackageSigner::Sign(message, secret), signature);
    QVERIFY(TTrustedPackage::Verify(message, signature, publicKey));
    // Changing the one-byte message makes the same signature fail.
    QVERIFY(!TTrustedPackage::Verify(QByteArray::fromHex("73"), signature, publicKey));
}

QTEST_GUILESS_MAIN(TestPackageSignature)
#include "tst_packagesignature.moc"

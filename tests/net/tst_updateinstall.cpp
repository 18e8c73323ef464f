/*
 * Checks TUpdateInstall end to end on a throwaway program folder. A signed zip built with the
 * SignedPackage helpers is placed in the folder as update.zip, and Run must either install it
 * whole or leave every old file as it was. OldFolder sets up the folder and points VORKA_APP_DIR
 * at it for its lifetime, and TrustOnly fixes which key the updater accepts. ExpectOld and
 * Leftovers are the checks the failure cases share. Interruption is tested two ways: a callback
 * that throws after a given file, and a forked child that exits there, after which RecoverFolder
 * must undo the half-done update.
 */
#include "base/PubUnit.h"
#include "net/TUpdateInstall.h"

#include "SignedPackage.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// The program folder before the update: the program (no version note, so it counts as 1.0.0.0), a data
// file the package replaces, and one it leaves alone. It is the program folder while it lives, also when
// a check fails half-way through a test.
struct OldFolder {
    // The program is a copy of /bin/true, so it runs and exits at once. uplog.txt names that
    // program file on its own line. vorka.cfg is a file the package does not contain, and it must
    // survive every run.
    OldFolder()
    {
        path = dir.path() + "/";
        QFile::copy("/bin/true", path + "vorka");
        WriteFile(path + "Data/segments.db", "old segments");
        WriteFile(path + "vorka.cfg", "user settings");
        WriteFile(path + "uplog.txt", "vorka\r\n");
        // Set for the object's lifetime. The destructor unsets it before the member dir removes
        // the folder, since members are destroyed after the destructor body.
        qputenv("VORKA_APP_DIR", path.toUtf8());
    }
    ~OldFolder() { qunsetenv("VORKA_APP_DIR"); }
    QTemporaryDir dir;
    QString path;
};

// The updater trusts only `vendor` and starts nothing when it is done.
void TrustOnly(TUpdateInstall& install, const TestVendor& vendor)
{
    install.SetPublicKeyHex(vendor.publicKeyHex);
    install.SetStartProgram(false);
}

// The new program carries the package's version in its own note.
const QByteArray& NewProgram(const QString& version = "1.6.0.0")
{
    // Built once per version and then kept, so every call for the same version returns the same
    // bytes. This makes comparing a file in the folder with NewProgram() exact.
    static QHash<QString, QByteArray> made;
    if (!made.contains(version))
        made.insert(version, ProgramOfVersion(version));
    return made[version];
}

// Six entries, five of them files or links that the updater writes: the executable program, the
// replaced and the added data file, an explicit folder, a link inside it, and a top-level link to
// the program. `noted` sets only the version inside the program, so callers can make it disagree
// with the version the package is signed under.
QList<ZipItem> NewVersionItems(const QString& noted = "1.6.0.0")
{
    return {{"vorka", NewProgram(noted), S_IFREG | 0755},
            {"Data/segments.db", "new segments"},
            {"Data/readme.txt", "added"},
            {"tools/", {}, S_IFDIR | 0755},
            Link("tools/current", "data-link"),
            Link("current", "vorka")};
}

// The state OldFolder created: old program, old data, no added file and untouched user settings.
// Every refused or undone update must end here.
void ExpectOld(const QString& path)
{
    QCOMPARE(ReadAll(path + "vorka"), ReadAll("/bin/true"));
    QCOMPARE(ReadAll(path + "Data/segments.db"), QByteArray("old segments"));
    QVERIFY(!QFile::exists(path + "Data/readme.txt"));
    QCOMPARE(ReadAll(path + "vorka.cfg"), QByteArray("user settings"));
}

// Collects every name that carries one of the updater's work markers below, searching recursively
// and including hidden entries. The tests expect none to remain after success, refusal, failure or
// recovery.
QStringList Leftovers(const QString& path)
{
    QStringList left;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = it.next();
        if (name.endsWith(".upold") || name.endsWith(".upnew") || name.contains(".update-staging") ||
            name.endsWith("update.journal") || name.contains(".unzip-"))
            left.append(name);
    }
    return left;
}

} // namespace

class TestUpdateInstall : public QObject {
    Q_OBJECT
private slots:
    void init();
    void replacesFolderWithNewerSignedVersion();
    void refusedPackageLeavesFolderAsItWas_data();
    void refusedPackageLeavesFolderAsItWas();
    void failureHalfWayPutsOldFilesBack();
    void killedHalfWayIsUndoneByNextStart();
    void waitsForProgramToEnd();
};

void TestUpdateInstall::init()
{
    // Logging is on for every case; the first case reads the resulting logs.txt.
    LogEnabled = true;
}

void TestUpdateInstall::replacesFolderWithNewerSignedVersion()
{
    OldFolder folder;
    TestVendor vendor(folder.dir.path());
    // The key lies outside the folder in real life; here it only must not count as a package file.
    QVERIFY(vendor.Package(folder.path + "update.zip", NewVersionItems(), "1.6.0.0"));
    QFile::remove(vendor.keyFile);

    TUpdateInstall install(folder.path);
    TrustOnly(install, vendor);
    QVERIFY2(install.Run(), qPrintable(install.Error()));
    QCOMPARE(install.Program(), QString("vorka"));
    QCOMPARE(install.Version(), QString("1.6.0.0"));
    QCOMPARE(ReadAll(folder.path + "vorka"), NewProgram());
    QVERIFY(QFileInfo(folder.path + "vorka").isExecutable());
    QCOMPARE(ReadAll(folder.path + "Data/segments.db"), QByteArray("new segments"));
    QCOMPARE(ReadAll(folder.path + "Data/readme.txt"), QByteArray("added"));
    // "current" is a link to vorka, so reading it yields the new program's bytes.
    QCOMPARE(ReadAll(folder.path + "current"), NewProgram());
    // tools/current points at data-link, which the package does not contain, so only its being a
    // link can be checked.
    QVERIFY(QFileInfo(folder.path + "tools/current").isSymLink());
    QCOMPARE(ReadAll(folder.path + "vorka.cfg"), QByteArray("user settings"));
    // After success the package and uplog.txt are gone, and no file list is left behind.
    QVERIFY(!QFile::exists(folder.path + "update.zip"));
    QVERIFY(!QFile::exists(folder.path + "uplog.txt"));
    QVERIFY(!QFile::exists(folder.path + "vorka-files.txt"));
    QCOMPARE(Leftovers(folder.path), QStringList());
    const QString log = QString::fromUtf8(ReadAll(folder.path + "logs.txt"));
    // The log line reporting the new version must appear.
    QVERIFY2(log.contains("已升级到版本 1.6.0.0"), qPrintable(log));
}

void TestUpdateInstall::refusedPackageLeavesFolderAsItWas_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("tampered after signing") << "tamper"
                                            << "校验";
    QTest::newRow("no signature") << "unsigned"
                                  << "校验";
    QTest::newRow("signed by another key") << "otherkey"
                                           << "校验";
    QTest::newRow("not newer") << "old"
                               << "不比现有的";
    QTest::newRow("program note differs from the list") << "mislabelled"
                                                        << "不符";
    QTest::newRow("package without the program") << "noprogram"
                                                 << "没有程序文件";
    QTest::newRow("cut off download") << "truncated"
                                      << "校验";
    QTest::newRow("html page") << "html"
                               << "校验";
    // An empty reason matches any error text. This row therefore only requires that Run fails,
    // that nothing changes and that no outside.txt appears above the folder.
    QTest::newRow("parent entry") << "escape"
                                  << "";
    // uplog.txt is rewritten to name a path that climbs out of the folder.
    QTest::newRow("uplog names a path") << "uplog"
                                        << "程序名无效";
}

void TestUpdateInstall::refusedPackageLeavesFolderAsItWas()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    OldFolder folder;
    // `other` gets a different second argument, giving a key the updater is not told to trust.
    TestVendor vendor(folder.dir.path()), other(folder.dir.path(), 9);
    const QString zip = folder.path + "update.zip";
    QList<ZipItem> items = NewVersionItems(fault == "old"           ? "1.0.0.0"
                                           : fault == "mislabelled" ? "1.5.0.0"
                                                                    : "1.6.0.0");
    // The program is the first item, so dropping it leaves a package without one.
    if (fault == "noprogram")
        items.removeFirst();
    if (fault == "escape")
        items.append(ZipItem{"../outside.txt", "bad"});
    const TestVendor& signer = fault == "otherkey" ? other : vendor;
    // A plain zip of the same items, with no signature at all.
    if (fault == "unsigned")
        QVERIFY(WriteZip(zip, items));
    else
        signer.Package(zip, items, fault == "old" ? "1.0.0.0" : "1.6.0.0");
    // Changes one entry after the package was signed.
    if (fault == "tamper")
        QVERIFY(ReplaceEntry(zip, "Data/segments.db", "bad segments"));
    QByteArray bytes = ReadAll(zip);
    // Removes the last third, e.g. a 3000-byte package keeps 2000 bytes.
    if (fault == "truncated")
        bytes.chop(bytes.size() / 3);
    if (fault == "html")
        bytes = "<html><body>502 Bad Gateway</body></html>";
    WriteFile(zip, bytes);
    if (fault == "uplog")
        WriteFile(folder.path + "uplog.txt", "../vorka\r\n");

    TUpdateInstall install(folder.path);
    TrustOnly(install, vendor);
    QVERIFY(!install.Run());
    QVERIFY2(install.Error().contains(reason), qPrintable(install.Error()));
    ExpectOld(folder.path);
    QVERIFY(!QFile::exists(folder.dir.path() + "/outside.txt"));
    QCOMPARE(Leftovers(folder.path), QStringList());
}

void TestUpdateInstall::failureHalfWayPutsOldFilesBack()
{
    OldFolder folder;
    TestVendor vendor(folder.dir.path());
    QVERIFY(vendor.Package(folder.path + "update.zip", NewVersionItems(), "1.6.0.0"));
    TUpdateInstall install(folder.path);
    TrustOnly(install, vendor);
    // Called as files are installed; throwing when done reaches 2 interrupts the install with some
    // new files already written.
    install.SetAfterFile([](int done) {
        if (done == 2)
            throw std::runtime_error("no space left on device");
    });
    QVERIFY(!install.Run());
    // The error must say the original files were restored.
    QVERIFY(install.Error().contains("已恢复原来的文件"));
    ExpectOld(folder.path);
    QCOMPARE(Leftovers(folder.path), QStringList());
}

void TestUpdateInstall::killedHalfWayIsUndoneByNextStart()
{
    OldFolder folder;
    TestVendor vendor(folder.dir.path());
    QVERIFY(vendor.Package(folder.path + "update.zip", NewVersionItems(), "1.6.0.0"));
    // After each file of the five the package brings.
    for (int stopAt = 0; stopAt < 5; ++stopAt) {
        // Each pass runs the update in a child process, so it can end abruptly with no destructors
        // or cleanup, as a power loss would.
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            TUpdateInstall install(folder.path);
            TrustOnly(install, vendor);
            install.SetAfterFile([stopAt](int done) {
                if (done == stopAt)
                    _exit(3); // as if the power went
            });
            install.Run();
            // Reached only if the callback never fired; the parent would then see 0, not 3.
            _exit(0);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        // Exit code 3 proves the child stopped inside the callback. The journal it leaves shows an
        // update was under way.
        QCOMPARE(WEXITSTATUS(status), 3);
        QVERIFY(QFile::exists(folder.path + "update.journal"));

        // Whichever program of the folder starts next puts the old version back whole.
        QVERIFY(TUpdateInstall::RecoverFolder(folder.path));
        ExpectOld(folder.path);
        QCOMPARE(Leftovers(folder.path), QStringList());
        // A second call finds nothing left to undo and returns false.
        QVERIFY(!TUpdateInstall::RecoverFolder(folder.path));
    }
    // The next full run finds the package still there and completes the update.
    TUpdateInstall install(folder.path);
    TrustOnly(install, vendor);
    // The interrupted runs never removed update.zip, so this run installs it.
    QVERIFY2(install.Run(), qPrintable(install.Error()));
    QCOMPARE(ReadAll(folder.path + "vorka"), NewProgram());
    QCOMPARE(Leftovers(folder.path), QStringList());
}

void TestUpdateInstall::waitsForProgramToEnd()
{
    OldFolder folder;
    // The program becomes /bin/sleep, so a running copy can be kept alive for a chosen number of
    // seconds.
    QFile::remove(folder.path + "vorka");
    QVERIFY(QFile::copy("/bin/sleep", folder.path + "vorka"));
    TestVendor vendor(folder.dir.path());
    QVERIFY(vendor.Package(folder.path + "update.zip", NewVersionItems(), "1.6.0.0"));

    // Still running when the time is up: nothing is touched.
    QProcess running;
    running.start(folder.path + "vorka", {"30"});
    QVERIFY(running.waitForStarted());
    TUpdateInstall impatient(folder.path);
    TrustOnly(impatient, vendor);
    // 300 ms is far shorter than the 30 s the program sleeps, so the wait must run out.
    impatient.SetWaitMs(300);
    QVERIFY(!impatient.Run());
    QVERIFY(impatient.Error().contains("没有结束"));
    QCOMPARE(ReadAll(folder.path + "vorka"), ReadAll("/bin/sleep"));
    // Killed and reaped so it no longer runs during the second half.
    running.kill();
    running.waitForFinished();

    // Ending within the time: the update goes on once it has ended. The program lives long enough that
    // a busy machine cannot let it end before the updater starts waiting.
    QProcess brief;
    brief.start(folder.path + "vorka", {"3"});
    QVERIFY(brief.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    TUpdateInstall install(folder.path);
    TrustOnly(install, vendor);
    QVERIFY2(install.Run(), qPrintable(install.Error()));
    // Run returned only after time had passed, showing it waited for the three-second program
    // instead of replacing its file at once.
    QVERIFY(clock.elapsed() >= 700);
    QCOMPARE(ReadAll(folder.path + "vorka"), NewProgram());
    brief.waitForFinished();
}

QTEST_GUILESS_MAIN(TestUpdateInstall)
#include "tst_updateinstall.moc"

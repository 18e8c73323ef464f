// The whole self-update, as processes on loopback: the program (version 1.5) reads the document of a
// site that offers 1.6, downloads and checks the package, hands over to the updater and ends; the
// updater replaces the program and starts it again. The 1.6 program is a build of its own (the build
// makes it beside the tests), not a copy with another version note.

#include "../net/SignedPackage.h"
#include "EndsWithTest.h"
#include "PrivateHome.h"

#include "base/PubUnit.h"
#include "net/Crc32.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The next version of the program (1.6.0.0 beside 1.5.0.0), built as such.
const QString kNextProgram = QStringLiteral(VORKA_NEXT_PROGRAM);
const QString kNextVersion = QStringLiteral(VORKA_NEXT_VERSION);
const QString kNextShort = kNextVersion.section(QLatin1Char('.'), 0, 1);

// A program folder of its own with copies of the program and the updater (never the build's folder).
struct ProgramFolder {
    ProgramFolder()
    {
        path = dir.path() + "/";
        QFile::copy(VORKA_BIN_DIR "/vorka", path + "vorka");
        QFile::copy(VORKA_BIN_DIR "/update", path + "update");
        QFile::link(home.Path("app") + "/Data", path + "Data");
    }
    ~ProgramFolder() { KillProgram(path + "vorka"); }

    std::unique_ptr<QProcess> Start(const QString& serviceUrl, const QString& publicKey) const
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("VORKA_APP_DIR");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("VORKA_SERVICE_URL", serviceUrl);
        env.insert("VORKA_VENDOR_PUBLIC_KEY", publicKey);
        env.insert("VORKA_TEST_MSGBOX_ANSWER", "ok");
        env.insert("VORKA_TEST_MSGBOX_LOG", dir.filePath("boxes.txt"));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        EndsWithTest(*process);
        process->start(path + "vorka", {});
        return process;
    }

    QString Log() const { return QString::fromUtf8(ReadAll(path + "logs.txt")); }

    PrivateHome home;
    QTemporaryDir dir;
    QString path;
};

QString Offer(const QString& url, quint32 crc)
{
    return QString(
               R"(<config><version><brelm ver="%1" info="" crc="%2" force="0">%3</brelm></version></config>)")
        .arg(kNextShort)
        .arg(crc)
        .arg(url);
}

} // namespace

class TestSelfUpdate : public QObject {
    Q_OBJECT
private slots:
    void updatesToNewerVersionAndRestarts();
    void refusedPackageIsRefusedOnceAndSaid_data();
    void refusedPackageIsRefusedOnceAndSaid();
    void programStartUndoesCutOffUpdate();
    void stoppedSiteEndsProgramAfterThirdAttempt();
};

void TestSelfUpdate::updatesToNewerVersionAndRestarts()
{
    ProgramFolder folder;
    QCOMPARE(GetFileVer(folder.path + "vorka"), QString("1.5.0.0"));
    TestVendor vendor(folder.home.Path("home"));
    const QString package = folder.dir.filePath("vorka-next.zip");
    QVERIFY(WriteZip(package, {{"vorka", ReadAll(kNextProgram), S_IFREG | 0755}}));

    // The vendor's own site: serving on a free port, then publishing 1.6 with the package (signed there).
    const QString root = folder.dir.filePath("site");
    QProcess site;
    site.setProcessChannelMode(QProcess::MergedChannels);
    site.start(VORKA_BIN_DIR "/vorka-site", {"serve", "--listen", "127.0.0.1:0", "--root", root});
    QVERIFY(site.waitForStarted());
    QString banner;
    QVERIFY(QTest::qWaitFor(
        [&] {
            site.waitForReadyRead(100);
            banner += QString::fromUtf8(site.readAll());
            // The whole line: "listening on http://127.0.0.1:PORT/ serving ...".
            return banner.contains("/ serving");
        },
        30000));
    const QString base = QRegularExpression("(http://127\\.0\\.0\\.1:\\d+/)").match(banner).captured(1);
    QVERIFY2(!base.isEmpty(), qPrintable(banner));
    QCOMPARE(QProcess::execute(VORKA_BIN_DIR "/vorka-site",
                               {"publish", "--version", kNextShort, "--package", package, "--key",
                                vendor.keyFile, "--base-url", base, "--root", root}),
             0);

    auto program = folder.Start(base, vendor.publicKeyHex);
    QVERIFY(program->waitForFinished(60000));
    QCOMPARE(program->exitCode(), 0);

    // The updater replaces the program and starts it again.
    QVERIFY2(QTest::qWaitFor([&] { return GetFileVer(folder.path + "vorka") == kNextVersion; }, 30000),
             qPrintable(folder.Log()));
    QVERIFY(QTest::qWaitFor([&] { return ProgramRunning(folder.path + "vorka"); }, 30000));
    // What runs now is the next build itself, whose every part says its version.
    QProcess asked;
    asked.start(folder.path + "vorka", {"--version"});
    QVERIFY(asked.waitForFinished(10000));
    QCOMPARE(asked.readAllStandardOutput().trimmed(), ("vorka " + kNextVersion).toUtf8());
    QVERIFY(!QFile::exists(folder.path + "update.zip"));
    QVERIFY(!QFile::exists(folder.path + "uplog.txt"));
    // The updater logs the restart once the new copy has started, so the line may come a moment later.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const QString log = folder.Log();
                     return log.contains("已升级到版本 " + kNextShort) && log.contains("已重新启动 vorka");
                 },
                 30000),
             qPrintable(folder.Log()));

    // The new version reads the same document, finds nothing newer than itself and stays.
    QTest::qWait(4000);
    QVERIFY(ProgramRunning(folder.path + "vorka"));
    QVERIFY(!QFile::exists(folder.path + "update.zip"));
    QVERIFY(!QFile::exists(folder.path + "uplog.txt"));
    QCOMPARE(folder.Log().count("升级程序启动"), 1);
    site.kill();
    site.waitForFinished();
}

void TestSelfUpdate::refusedPackageIsRefusedOnceAndSaid_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("changed after signing") << "tamper"
                                           << "文件与签名列表不符";
    // A 1.5 program signed in a list that says 1.6: handed over, it would be refused by the updater,
    // restart 1.5 and be fetched again, for ever.
    QTest::newRow("program note says 1.5, list says 1.6") << "mislabelled"
                                                          << "不符";
}

void TestSelfUpdate::refusedPackageIsRefusedOnceAndSaid()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    ProgramFolder folder;
    TestVendor vendor(folder.home.Path("home"));
    const QString package = folder.dir.filePath("package.zip");
    QVERIFY(vendor.Package(
        package,
        {{"vorka", ReadAll(fault == "mislabelled" ? folder.path + "vorka" : kNextProgram), S_IFREG | 0755}},
        kNextVersion));
    if (fault == "tamper")
        QVERIFY(ReplaceEntry(package, "vorka", "#!/bin/sh\ntouch \"$HOME/owned\"\n"));
    ConfigSite& site = folder.home.site;
    site.Serve("soft/vorka-1.6.zip", {200, ReadAll(package)});
    // The CRC matches what is served: only the signed list and the program's own note can tell.
    site.ServeDocument(Offer(site.Url("soft/vorka-1.6.zip"), GetFileCrc(package)));

    auto program = folder.Start(site.Url(), vendor.publicKeyHex);
    const QString boxes = folder.dir.filePath("boxes.txt");
    // The box's whole line, not only its start.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const QString said = QString::fromUtf8(ReadAll(boxes));
                     return said.contains("升级未完成") && said.endsWith('\n');
                 },
                 60000),
             qPrintable(folder.Log()));
    QVERIFY2(QString::fromUtf8(ReadAll(boxes)).contains(reason), ReadAll(boxes).constData());
    QVERIFY(!program->waitForFinished(3000));
    QCOMPARE(program->state(), QProcess::Running);
    QCOMPARE(site.Requests("soft/vorka-1.6.zip"), 1);
    QVERIFY(!QFile::exists(folder.path + "update.zip"));
    QVERIFY(!QFile::exists(folder.path + "uplog.txt"));
    QVERIFY(!folder.Log().contains("升级程序启动"));
    QCOMPARE(GetFileVer(folder.path + "vorka"), QString("1.5.0.0"));
    QVERIFY(!QFile::exists(folder.home.Path("home") + "/owned"));
    program->kill();
    program->waitForFinished();
}

// An updater cut off half-way left a journal, a kept old file, a new file and its staging: the
// program's next start puts the old version back whole before it does anything else.
void TestSelfUpdate::programStartUndoesCutOffUpdate()
{
    ProgramFolder folder;
    WriteFile(folder.path + "segdb", "new segdb");
    WriteFile(folder.path + "segdb.upold", "old segdb");
    WriteFile(folder.path + "added.txt", "new file");
    WriteFile(folder.path + ".update-staging/files/big.bin", "staged");
    WriteFile(folder.path + "update.journal", "R segdb\nN added.txt");
    auto program =
        folder.Start(folder.home.site.Url(), TPackageSigner::PublicKeyOf(ConfigSite::Seed()).toHex());
    // The journal goes before the staging folder: wait for both.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !QFile::exists(folder.path + "update.journal") &&
                   !QFile::exists(folder.path + ".update-staging");
        },
        30000));
    QCOMPARE(ReadAll(folder.path + "segdb"), QByteArray("old segdb"));
    QVERIFY(!QFile::exists(folder.path + "segdb.upold"));
    QVERIFY(!QFile::exists(folder.path + "added.txt"));
    QVERIFY(!QFile::exists(folder.path + ".update-staging"));
    QCOMPARE(program->state(), QProcess::Running);
    program->kill();
    program->waitForFinished();
}

void TestSelfUpdate::stoppedSiteEndsProgramAfterThirdAttempt()
{
    ProgramFolder folder;
    QString stopped;
    {
        LoopbackSite gone;
        stopped = gone.Url();
    }
    QElapsedTimer clock;
    clock.start();
    auto program = folder.Start(stopped, QString());
    QVERIFY(program->waitForFinished(60000));
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
    // Two pauses of 2 seconds between three quick refusals, then the message.
    QVERIFY2(elapsed >= 4000, qPrintable(QString::number(elapsed)));
    const QString boxes = QString::fromUtf8(ReadAll(folder.dir.filePath("boxes.txt")));
    QVERIFY2(boxes.contains("获取服务配置信息发生了错误,请联系管理员QQ:"), qPrintable(boxes));
}

QTEST_GUILESS_MAIN(TestSelfUpdate)
#include "tst_selfupdate.moc"

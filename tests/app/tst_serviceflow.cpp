// The window side of the service site: the document's attempts, the information text, the update window
// and the hand-over, driven against a loopback site.

#include "../net/SignedPackage.h"
#include "BoxRecorder.h"
#include "PrivateHome.h"

#include "app/TServiceFlow.h"
#include "app/TTrayIcon.h"
#include "app/Tfmupwin.h"
#include "base/PubUnit.h"
#include "net/Crc32.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What the main window does with the flow: a status panel that shows its text, a tray icon that goes
// at the hand-over; `updates` notes 1 when the update window is shown and 5 at the hand-over.
struct FlowWindow {
    FlowWindow()
    {
        panel = new QLabel(&window);
        tray = new TTrayIcon(&window);
        flow = new TServiceFlow(&window, "1.5");
        QObject::connect(flow, &TServiceFlow::StatusText, panel, &QLabel::setText);
        QObject::connect(flow, &TServiceFlow::UpdateShown, [this] { updates.append(1); });
        QObject::connect(flow, &TServiceFlow::HandingOver, [this] {
            tray->Hide();
            updates.append(5);
        });
        flow->SetEndProcess([this] { ended = true; });
    }
    QWidget window;
    QLabel* panel;
    TTrayIcon* tray;
    TServiceFlow* flow;
    QList<qintptr> updates;
    bool ended = false;
};

const QString kGiveUp = "获取服务配置信息发生了错误,请联系管理员QQ:";

} // namespace

class TestServiceFlow : public QObject {
    Q_OBJECT
private slots:
    void informationTextAfterDocument();
    void attempts_data();
    void attempts();
    void unsignedDocumentIsFailedAttempt_data();
    void unsignedDocumentIsFailedAttempt();
    void silentSiteCostsOneBoundedAttempt();
    void updateWindowFollowsDownloadAndHandsOver_data();
    void updateWindowFollowsDownloadAndHandsOver();
    void packagedInstallLeavesUpdateToPackageManager();
    void refusedUpdateClosesWindowAndSaysWhy_data();
    void refusedUpdateClosesWindowAndSaysWhy();
    void updateWindowRefusesClose();
};

void TestServiceFlow::informationTextAfterDocument()
{
    PrivateHome home;
    BoxRecorder boxes;
    home.site.ServeDocument(
        R"(<c><version><brelm ver="1.4" info="服务正常">http://h/x.zip</brelm></version><system><kvneurl>http://h/k.zip</kvneurl></system></c>)");
    FlowWindow flow;
    flow.flow->Start();
    QTRY_COMPARE_WITH_TIMEOUT(flow.panel->text(), QString("服务正常    "), 30000);
    QCOMPARE(flow.flow->Attempts(), 1);
    QVERIFY(!flow.flow->frmupwin);
    QVERIFY(boxes.boxes.isEmpty());
}

void TestServiceFlow::attempts_data()
{
    QTest::addColumn<int>("failures");
    QTest::newRow("third attempt reads") << 2;
    QTest::newRow("third attempt fails") << 3;
}

void TestServiceFlow::attempts()
{
    QFETCH(int, failures);
    PrivateHome home;
    BoxRecorder boxes;
    home.site.Serve("soft/kwep/config.txt", {404, "<html>not here</html>"});
    FlowWindow flow;
    QElapsedTimer clock;
    clock.start();
    flow.flow->Start();
    if (failures == 2) {
        QTRY_COMPARE_WITH_TIMEOUT(home.site.Requests("soft/kwep/config.txt"), 2, 30000);
        home.site.ServeDocument(R"(<c><version><brelm ver="1.0" info="第三次">x</brelm></version></c>)");
        QTRY_COMPARE_WITH_TIMEOUT(flow.panel->text(), QString("第三次    "), 30000);
        QCOMPARE(flow.flow->Attempts(), 3);
        QVERIFY(!flow.ended);
        QVERIFY(boxes.boxes.isEmpty());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(flow.ended, 30000);
        QCOMPARE(flow.flow->Attempts(), 3);
        QCOMPARE(boxes.Texts(), QStringList({kGiveUp + BuiltinSettings::Value(Builtin::AdminContact)}));
        QCOMPARE(boxes.boxes[0].caption, QString("提示"));
        QCOMPARE(boxes.boxes[0].kind, 1);
    }
    // Two pauses of 2 seconds lie between the three attempts.
    QVERIFY2(clock.elapsed() >= 4000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(home.site.Requests("soft/kwep/config.txt"), 3);
}

void TestServiceFlow::unsignedDocumentIsFailedAttempt_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unsigned") << "unsigned"
                              << "配置文件没有签名";
    QTest::newRow("signed by another key") << "otherkey"
                                           << "配置文件的签名无效";
}

// A document that offers an update but is not signed by the vendor starts nothing: each attempt fails,
// with the reason in the log, and the third ends the program as an unreachable site does.
void TestServiceFlow::unsignedDocumentIsFailedAttempt()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    LogEnabled = true;
    PrivateHome home;
    BoxRecorder boxes;
    const QString app = home.Path("app") + "/";
    QFile::copy("/bin/true", app + "update");
    const QString xml = QString(R"(<c><version><brelm ver="1.6" crc="0">%1</brelm>)"
                                R"(<update ver="9.0.0.0">%2</update></version></c>)")
                            .arg(home.site.Url("soft/p.zip"), home.site.Url("soft/up.zip"));
    home.site.ServeDocument(xml);
    if (fault == "unsigned")
        home.site.Serve("soft/kwep/config.txt.sig", {404, "<html>404</html>"});
    else
        home.site.Serve("soft/kwep/config.txt.sig",
                        {200, TPackageSigner::Sign(xml.toUtf8(), QByteArray(32, 9)).toHex() + "\n"});
    FlowWindow flow;
    flow.flow->Start();
    QTRY_COMPARE(flow.panel->text(), QString("正在连接服务..."));
    QTRY_VERIFY_WITH_TIMEOUT(flow.ended, 30000);
    QCOMPARE(flow.flow->Attempts(), 3);
    QVERIFY(!flow.flow->frmupwin);
    QCOMPARE(home.site.Requests("soft/p.zip"), 0);
    QVERIFY(QFile::exists(app + "update"));
    const QString log = PrivateHome::ReadText(app + "logs.txt");
    QCOMPARE(log.count(reason), 3);
}

// A site that accepts the connection and never answers: the attempt ends within its bound and counts as
// failed, so the program does not hang on it.
void TestServiceFlow::silentSiteCostsOneBoundedAttempt()
{
    PrivateHome home;
    BoxRecorder boxes;
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(::listen(silent, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    FlowWindow flow;
    // The service address of this process was fixed by the first flow; this one asks the silent site.
    flow.flow->SetServiceUrl(QString("http://127.0.0.1:%1/").arg(ntohs(address.sin_port)));
    flow.flow->Start();
    // The attempt's own bound is ten seconds; the wait leaves room for a loaded machine.
    QTRY_COMPARE_WITH_TIMEOUT(flow.flow->Attempts(), 1, 60000);
    QVERIFY(!flow.ended);
    ::close(silent);
}

void TestServiceFlow::updateWindowFollowsDownloadAndHandsOver_data()
{
    QTest::addColumn<bool>("force");
    QTest::newRow("optional") << false;
    QTest::newRow("obligatory") << true;
}

void TestServiceFlow::updateWindowFollowsDownloadAndHandsOver()
{
    QFETCH(bool, force);
    PrivateHome home;
    BoxRecorder boxes;
    const QString app = home.Path("app") + "/";
    TestVendor vendor(home.Path("home"));
    const QString program = home.Path("home") + "/program.zip", updater = home.Path("home") + "/up.zip";
    QByteArray big(2 * 1024 * 1024, 0);
    for (int i = 0; i < big.size(); ++i)
        big[i] = char((qint64(i) * 7919) % 253);
    // A real program file whose own version note is the one signed for, and data beside it.
    QVERIFY(vendor.Package(program,
                           {{GetExeName(), ProgramOfVersion("1.6.0.0"), S_IFREG | 0755}, {"data.bin", big}},
                           "1.6.0.0"));
    // The updater that arrives is a verified newer one; started at the hand-over, it says so in the log.
    QVERIFY(vendor.Package(updater, {{"update", ProgramOfVersion("1.0.0.2"), S_IFREG | 0755}}, "1.0.0.2"));
    home.site.Serve("soft/p.zip", {200, ReadAll(program)});
    home.site.Serve("soft/up.zip", {200, ReadAll(updater)});
    home.site.ServeDocument(QString(R"(<c><version><brelm ver="1.6" crc="%1" force="%2">%3</brelm>)"
                                    R"(<update ver="1.0.0.2" crc="%4">%5</update></version></c>)")
                                .arg(GetFileCrc(program))
                                .arg(force ? "1" : "0")
                                .arg(home.site.Url("soft/p.zip"))
                                .arg(GetFileCrc(updater))
                                .arg(home.site.Url("soft/up.zip")));
    FlowWindow flow;
    flow.flow->SetPublicKeyHex(vendor.publicKeyHex);
    QList<int> bar;
    flow.flow->Start();
    QTRY_VERIFY_WITH_TIMEOUT(flow.flow->frmupwin, 30000);
    // A small package on loopback may be whole before the window is seen: its bar's value then counts too.
    bar.append(flow.flow->frmupwin->pro1->value());
    connect(flow.flow->frmupwin->pro1, &QProgressBar::valueChanged, [&bar](int value) { bar.append(value); });
    // The obligatory message came before the window.
    QCOMPARE(boxes.Texts(),
             force ? QStringList({"您的客户端版本太低，服务端已不支持，需升级到最新版本才能正常使用！"})
                   : QStringList());
    QVERIFY(flow.flow->frmupwin->isVisible());
    QCOMPARE(flow.flow->frmupwin->windowTitle(), QString("程序正在升级..."));
    QTRY_VERIFY_WITH_TIMEOUT(flow.ended, 30000);
    QCOMPARE(bar.last(), 100);
    QCOMPARE(ReadAll(app + "update.zip"), ReadAll(program));
    QVERIFY(!QFile::exists(app + "up.zip"));
    QCOMPARE(ReadAll(app + "uplog.txt"), GetExeName().toUtf8() + "\r\n");
    QCOMPARE(GetFileVer(app + "update"), QString("1.0.0.2"));
    QVERIFY(QTest::qWaitFor([&] { return PrivateHome::ReadText(app + "logs.txt").contains("升级程序启动"); },
                            30000));
    QVERIFY(!flow.tray->TrayIcon1->isVisible());
    QCOMPARE(flow.updates.last(), qintptr(5));
}

void TestServiceFlow::refusedUpdateClosesWindowAndSaysWhy_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("signed by another key") << "otherkey"
                                           << "签名无效";
    QTest::newRow("program note differs from the list") << "mislabelled"
                                                        << "与签名列表的 1.6.0.0 不符";
    QTest::newRow("no updater to hand over to") << "noupdater"
                                                << "找不到升级程序";
    QTest::newRow("package not on the site") << "missing"
                                             << "服务器上没有这个文件";
}

// A refused update closes the update window, says why, removes the package and is not tried again in
// this run; the program goes on as it is.
void TestServiceFlow::refusedUpdateClosesWindowAndSaysWhy()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    PrivateHome home;
    BoxRecorder boxes;
    const QString app = home.Path("app") + "/";
    TestVendor vendor(home.Path("home")), other(home.Path("home"), 9);
    const QString program = home.Path("home") + "/program.zip";
    QVERIFY((fault == "otherkey" ? other : vendor)
                .Package(program,
                         {{GetExeName(), ProgramOfVersion(fault == "mislabelled" ? "1.5.0.0" : "1.6.0.0"),
                           S_IFREG | 0755}},
                         "1.6.0.0"));
    if (fault != "noupdater")
        QFile::copy("/bin/true", app + "update");
    if (fault != "missing")
        home.site.Serve("soft/p.zip", {200, ReadAll(program)});
    home.site.ServeDocument(QString(R"(<c><version><brelm ver="1.6" crc="0">%1</brelm></version></c>)")
                                .arg(home.site.Url("soft/p.zip")));
    FlowWindow flow;
    flow.flow->SetPublicKeyHex(vendor.publicKeyHex);
    flow.flow->Start();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.boxes.isEmpty(), 30000);
    QVERIFY2(boxes.Texts().first().startsWith("升级未完成：") && boxes.Texts().first().contains(reason),
             qPrintable(boxes.Texts().first()));
    QVERIFY(boxes.Texts().first().contains("程序将继续使用当前版本"));
    QVERIFY(!flow.flow->frmupwin);
    QTest::qWait(500);
    QVERIFY(!flow.ended);
    QCOMPARE(boxes.boxes.size(), 1);
    QVERIFY(!QFile::exists(app + "update.zip"));
    QVERIFY(!QFile::exists(app + "uplog.txt"));
    QCOMPARE(home.site.Requests("soft/p.zip"), 1);
    QCOMPARE(QDir(app).entryList({".update*"}, QDir::AllEntries | QDir::Hidden), QStringList());
}

void TestServiceFlow::packagedInstallLeavesUpdateToPackageManager()
{
    PrivateHome home;
    BoxRecorder boxes;
    const QString app = home.Path("app") + "/";
    PrivateHome::WriteText(app + "vorka-packaged", "");
    QFile::copy("/bin/true", app + "update");
    // Even an obligatory update with a newer updater changes nothing of a packaged install.
    home.site.ServeDocument(
        R"(<c><version><brelm ver="1.6" crc="0" force="1">http://127.0.0.1:9/p.zip</brelm>)"
        R"(<update ver="9.0.0.0" crc="0">http://127.0.0.1:9/up.zip</update></version></c>)");
    FlowWindow flow;
    flow.flow->Start();
    QTRY_VERIFY_WITH_TIMEOUT(flow.panel->text().contains("软件包管理器"), 30000);
    QTest::qWait(200);
    QVERIFY(!flow.flow->frmupwin);
    QVERIFY(!flow.flow->objupdate);
    QVERIFY(flow.updates.isEmpty());
    QVERIFY(boxes.boxes.isEmpty());
    QVERIFY(!flow.ended);
    QVERIFY(QFile::exists(app + "update"));
    QVERIFY(!QFile::exists(app + "update.zip"));
    QCOMPARE(flow.flow->Attempts(), 1);
}

void TestServiceFlow::updateWindowRefusesClose()
{
    QWidget owner;
    Tfmupwin window(&owner);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!window.close());
    QCloseEvent event;
    QApplication::sendEvent(&window, &event);
    QVERIFY(!event.isAccepted());
    QVERIFY(window.isVisible());
    QVERIFY(!(window.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(window.size(), QSize(424, 83));
    QCOMPARE(window.pro1->geometry(), QRect(32, 42, 361, 22));
    QCOMPARE(window.pro1->maximum(), 100);
    QCOMPARE(window.Label1->text(), QString("正在升级中，请稍后..."));
}

QTEST_MAIN(TestServiceFlow)
#include "tst_serviceflow.moc"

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

namespace {

// What the main window gives the flow: a window, a status panel, the tray, the attempt timer, and a
// handle whose MSG_UPDATE goes to the flow.
struct FlowWindow {
    FlowWindow()
    {
        panel = new QLabel(&window);
        tray = new TTrayIcon(&window);
        timer = new QTimer(&window);
        handle = WindowMessages::Register(
            &window,
            [this](quint32 msg, qintptr w, qintptr l) {
                if (msg == MSG_UPDATE) {
                    updates.append(w);
                    flow->UpdateMessage(w, l);
                }
                return qintptr(0);
            },
            TPositions::Latest);
        flow = new TServiceFlow(&window, handle, panel, tray, timer, "1.5");
        flow->EndProcess = [this] { ended = true; };
    }
    QWidget window;
    QLabel* panel;
    TTrayIcon* tray;
    QTimer* timer;
    WindowHandle handle;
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
    void updateWindowFollowsDownloadAndHandsOver_data();
    void updateWindowFollowsDownloadAndHandsOver();
    void refusedPackageKeepsProgramRunning();
    void packagedInstallLeavesUpdateToPackageManager();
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
    QTRY_COMPARE(flow.panel->text(), QString("服务正常    "));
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
        QTRY_COMPARE_WITH_TIMEOUT(home.site.Requests("soft/kwep/config.txt"), 2, 10000);
        home.site.ServeDocument(R"(<c><version><brelm ver="1.0" info="第三次">x</brelm></version></c>)");
        QTRY_COMPARE_WITH_TIMEOUT(flow.panel->text(), QString("第三次    "), 10000);
        QCOMPARE(flow.flow->Attempts(), 3);
        QVERIFY(!flow.ended);
        QVERIFY(boxes.boxes.isEmpty());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(flow.ended, 15000);
        QCOMPARE(flow.flow->Attempts(), 3);
        QCOMPARE(boxes.Texts(), QStringList({kGiveUp + BuiltinSettings::Value(Builtin::AdminContact)}));
        QCOMPARE(boxes.boxes[0].caption, QString("提示"));
        QCOMPARE(boxes.boxes[0].kind, 1);
    }
    // Two pauses of 2 seconds lie between the three attempts.
    QVERIFY2(clock.elapsed() >= 4000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(home.site.Requests("soft/kwep/config.txt"), 3);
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
    QVERIFY(vendor.Package(program, {{"data.bin", big}}, "1.6.0.0"));
    // The updater that arrives marks that it was started.
    QVERIFY(vendor.Package(
        updater, {{"update", "#!/bin/sh\ntouch \"$(dirname \"$0\")/handed-over\"\n", S_IFREG | 0755}},
        "1.0.0.2"));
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
    flow.flow->sPublicKeyHex = vendor.publicKeyHex;
    QList<int> bar;
    flow.flow->Start();
    QTRY_VERIFY(flow.flow->frmupwin);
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
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(app + "handed-over"); }, 10000));
    QVERIFY(!flow.tray->TrayIcon1->isVisible());
    QCOMPARE(flow.updates.last(), qintptr(5));
}

void TestServiceFlow::refusedPackageKeepsProgramRunning()
{
    PrivateHome home;
    BoxRecorder boxes;
    const QString app = home.Path("app") + "/";
    TestVendor vendor(home.Path("home")), other(home.Path("home"), 9);
    const QString program = home.Path("home") + "/program.zip";
    QVERIFY(other.Package(program, {{"data.bin", "x"}}, "1.6.0.0"));
    QFile::copy("/bin/true", app + "update");
    home.site.Serve("soft/p.zip", {200, ReadAll(program)});
    home.site.ServeDocument(QString(R"(<c><version><brelm ver="1.6" crc="0">%1</brelm></version></c>)")
                                .arg(home.site.Url("soft/p.zip")));
    FlowWindow flow;
    flow.flow->sPublicKeyHex = vendor.publicKeyHex;
    flow.flow->Start();
    QTRY_VERIFY_WITH_TIMEOUT(flow.updates.contains(-1), 30000);
    QTest::qWait(200);
    QVERIFY(!flow.ended);
    QVERIFY(flow.flow->frmupwin->isVisible());
    QVERIFY(!QFile::exists(app + "uplog.txt"));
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
    QTRY_VERIFY(flow.panel->text().contains("软件包管理器"));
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

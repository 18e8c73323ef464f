/*
 * Tests the main window's ways into the extras. The contact action opens the contact dialog for
 * the code under "p" in the settings, or vask when there is none. The opinion action opens a new
 * feedback link each time. Pointing at the software button drops the companion menu below it.
 * Set-up matches the contact dialog test, with a two-code contacts file on the local site.
 */
#include "RealSite.h"
#include "app/BoxRecorder.h"
#include "app/PrivateHome.h"
#include "app/WindowParts.h"

#include "base/PubUnit.h"
#include "base/TWorkerThread.h"
#include "extras/Tfmabout.h"
#include "net/TCheckHost.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QtTest>

// The window's way into the contact dialog and the feedback page.
class TestExtrasWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void contactItemShowsTheSettingsCode_data();
    void contactItemShowsTheSettingsCode();
    void opinionItemOpensTheFeedbackPage();
    void pointingAtSoftwareOpensTheMenu();

private:
    RealSite site;
    QStringList opened;
};

void TestExtrasWindow::initTestCase()
{
    QVERIFY(site.port != 0);
    // The quotes keep tamb's company as "Tam Blore", while vask's one-word company tells the
    // default apart.
    site.Write("contacts.txt", "vask=400|800018086|Tamblore|Service|x\n"
                               "tamb=0551-1234|12345|\"Tam Blore\"|Zhang|x\n");
    qputenv("VORKA_SERVICE_URL", site.Url().toUtf8());
    // The window's start-up fixes the service address too; here it is fixed before any window exists.
    auto* host = new TCheckHost;
    host->Start();
    QTRY_COMPARE_WITH_TIMEOUT(ServiceBaseUrl(), site.Url(), 30000);
    SetUrlOpener([this](const QString& address) { opened.append(address); });
}

void TestExtrasWindow::contactItemShowsTheSettingsCode_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("company");
    QTest::newRow("code in the settings") << "[config]\np=tamb\n"
                                          << "公司名：Tam Blore";
    QTest::newRow("no code: vask") << "[config]\n"
                                   << "公司名：Tamblore";
}

void TestExtrasWindow::contactItemShowsTheSettingsCode()
{
    QFETCH(QString, settings);
    QFETCH(QString, company);
    PrivateHome home;
    // The settings are written before the window is built, because the code is read from them.
    PrivateHome::WriteText(home.Settings(), settings);
    BoxRecorder boxes;
    Tfmmain window;
    window.show();
    PartOf<QAction>(window, "actContact")->trigger();
    Tfmabout* dialog = Tfmabout::Current();
    QVERIFY(dialog && dialog->isVisible());
    // The reply comes through a worker thread, so the check waits up to 20 s.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->lblcom->text(), company, 20000);
    dialog->close();
    QTRY_VERIFY(!Tfmabout::Current());
}

void TestExtrasWindow::opinionItemOpensTheFeedbackPage()
{
    PrivateHome home;
    BoxRecorder boxes;
    Tfmmain window;
    opened.clear();
    QAction* opinion = PartOf<QAction>(window, "actOpinion");
    opinion->trigger();
    opinion->trigger();
    QCOMPARE(opened.size(), 2);
    // Two triggers in a row must give two different links.
    QVERIFY(opened[0] != opened[1]);
    for (const QString& link : opened)
        QVERIFY(QRegularExpression("^" + QRegularExpression::escape(site.Url()) +
                                   "http\\.aspx\\?action=Opinion&u=[0-9A-F]{16}$")
                    .match(link)
                    .hasMatch());
}

void TestExtrasWindow::pointingAtSoftwareOpensTheMenu()
{
    PrivateHome home;
    BoxRecorder boxes;
    Tfmmain window;
    window.show();
    QToolButton* button = Button(window, "toolsoft");
    QMenu* menu = PartOf<QMenu>(window, "popsoft");
    QStringList items;
    for (QAction* item : menu->actions())
        items.append(item->text());
    QCOMPARE(items, (QStringList{"Korvane", "Pelmiro", "Saltique", "Duvrane"}));

    QEvent enter(QEvent::Enter);
    // The Enter event is sent directly, so no real mouse is needed.
    QCoreApplication::sendEvent(button, &enter);
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(button->isDown());
    // The menu opens 4 pixels below the button's bottom-left corner, in screen coordinates.
    QCOMPARE(menu->pos(), button->mapToGlobal(QPoint(0, button->height() + 4)));
    menu->hide();
    // Hiding the menu releases the button.
    QVERIFY(!button->isDown());
}

QTEST_MAIN(TestExtrasWindow)
#include "tst_extraswindow.moc"

/*
 * Tests the contact dialog. ShowAbout(code) opens a single dialog that fetches that code's line
 * from a contacts file on the local site and fills its company, contact person, telephone and QQ
 * lines. The rows cover bar-separated fields, quoting, blank and missing fields, bytes that are
 * not UTF-8, a megabyte field and unknown codes. Other tests cover a dialog reused for a second
 * code, replies that arrive after the dialog closed, the close button, the feedback link and a
 * stopped site. initTestCase makes TCheckHost settle on the site's address and records links
 * instead of opening them.
 */
#include "RealSite.h"

#include "base/BuiltinSettings.h"
#include "base/PubUnit.h"
#include "base/TWorkerThread.h"
#include "extras/Tfmabout.h"
#include "net/Des.h"
#include "net/TCheckHost.h"
#include "net/TGetHttp.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

struct Lines {
    // Each field holds the label's text, or is empty when the label is hidden, so a hidden line
    // and a blank one compare the same.
    QString company, name, mobile, qq; // empty: the line is hidden
};

Lines Shown(const Tfmabout* dialog)
{
    auto text = [](const QLabel* label) { return label->isVisible() ? label->text() : QString(); };
    return {text(dialog->lblcom), text(dialog->lblname), text(dialog->lblmob), text(dialog->lblqq)};
}

// This text stays in the name line, with the other lines hidden, whenever no usable reply has
// arrived.
const QString kWaiting = QStringLiteral("正在加载信息，请稍后...");

// Runs until every request has been answered and its completion has run.
void WaitForReplies()
{
    // Replies come through worker threads, and the dialog changes only in their completions, which
    // the processEvents call lets run.
    QTRY_COMPARE_WITH_TIMEOUT(TWorkerThread::RunningCount(), 0, 20000);
    QCoreApplication::processEvents();
}

} // namespace

class TestContactDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void showsReply_data();
    void showsReply();
    void qqLineOpensChat();
    void secondChoiceRefillsTheSameDialog();
    void lateReplyLeavesClosedDialogAlone();
    void closeButtonFreesDialog();
    void feedbackLinkChangesEveryClick();
    void unreachableSiteKeepsWaiting();

private:
    RealSite site;
    QStringList opened;
};

void TestContactDialog::initTestCase()
{
    // Each code maps to five bar-separated fields in the order telephone, QQ, company, contact
    // person, note.
    QVERIFY(site.port != 0);
    // Telephone | QQ | company | contact person | note
    QByteArray contacts = "vask=400-820-1860|800018086|\"Tam Blore 软件\"|客服中心|vorka\n"
                          "full=a|b|c|d|e\n"
                          "noqq=a||c|d|e\n"
                          "blankcompany=a|b| |d|e\n"
                          "four=a|b|c|d\n"
                          "splitcompany=1|2|Tam Blore|d|e\n"
                          "quotedcompany=1|2|\"Tam Blore\"|d|e\n"
                          "notutf8=\xb9\xab\xff\xfe|8000|\xc0\xfe|d|e\n";
    // A 1 MiB company field is cut to its first 40 characters plus an ellipsis.
    contacts += "megabyte=1|2|" + QByteArray(1024 * 1024, 'x') + "|d|e\n";
    // A megabyte with no bars gives no fields, so the dialog keeps waiting.
    contacts += "megabytenobar=" + QByteArray(1024 * 1024, 'y') + "\n";
    site.Write("contacts.txt", contacts);
    qputenv("VORKA_SERVICE_URL", site.Url().toUtf8());
    qputenv("VORKA_CHAT_URL", "http://chat.invalid/");
    auto* host = new TCheckHost;
    host->Start();
    // ServiceBaseUrl only changes once the host check has finished, and every request goes there.
    QTRY_COMPARE_WITH_TIMEOUT(ServiceBaseUrl(), site.Url(), 30000);
    // Links are recorded instead of being opened, so tests can compare them.
    SetUrlOpener([this](const QString& address) { opened.append(address); });
}

void TestContactDialog::cleanup()
{
    // Closing, then waiting for replies and for the dialog to be deleted, keeps a late completion
    // away from the next test.
    if (Tfmabout::Current())
        Tfmabout::Current()->close();
    WaitForReplies();
    QTRY_VERIFY(!Tfmabout::Current());
    opened.clear();
}

void TestContactDialog::showsReply_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("lines"); // company, contact person, telephone, QQ
    const QString x40 = QString(40, QLatin1Char('x')) + QStringLiteral("…");
    QTest::newRow("five fields") << "full"
                                 << QStringList{"公司名：c", "联系人：d", "联系电话：a", "QQ：b (点击交谈)"};
    QTest::newRow("no QQ") << "noqq" << QStringList{"公司名：c", "联系人：d", "联系电话：a", ""};
    QTest::newRow("blank company") << "blankcompany"
                                   << QStringList{"", "联系人：d", "联系电话：a", "QQ：b (点击交谈)"};
    // A line with four fields is not used: the dialog stays waiting.
    QTest::newRow("four fields") << "four" << QStringList{"", kWaiting, "", ""};
    // An unquoted blank splits the company field, so "Tam" fills company and "Blore" fills contact
    // person; quotes keep the words together.
    QTest::newRow("blank splits company")
        << "splitcompany" << QStringList{"公司名：Tam", "联系人：Blore", "联系电话：1", "QQ：2 (点击交谈)"};
    QTest::newRow("quoted company") << "quotedcompany"
                                    << QStringList{"公司名：Tam Blore", "联系人：d", "联系电话：1",
                                                   "QQ：2 (点击交谈)"};
    // An empty code asks for vask.
    QTest::newRow("empty code asks for vask")
        << ""
        << QStringList{"公司名：Tam Blore 软件", "联系人：客服中心", "联系电话：400-820-1860",
                       "QQ：800018086 (点击交谈)"};
    QTest::newRow("not UTF-8") << "notutf8"
                               << QStringList{"公司名：\ufffd\ufffd", "联系人：d",
                                              "联系电话：\ufffd\ufffd\ufffd\ufffd", "QQ：8000 (点击交谈)"};
    QTest::newRow("megabyte field") << "megabyte"
                                    << QStringList{"公司名：" + x40, "联系人：d", "联系电话：1",
                                                   "QQ：2 (点击交谈)"};
    QTest::newRow("megabyte without bars") << "megabytenobar" << QStringList{"", kWaiting, "", ""};
    QTest::newRow("unknown code, error status") << "nobody" << QStringList{"", kWaiting, "", ""};
}

void TestContactDialog::showsReply()
{
    QFETCH(QString, code);
    QFETCH(QStringList, lines);
    ShowAbout(code);
    Tfmabout* dialog = Tfmabout::Current();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("联系我们"));
    WaitForReplies();
    const Lines shown = Shown(dialog);
    QCOMPARE((QStringList{shown.company, shown.name, shown.mobile, shown.qq}), lines);
}

void TestContactDialog::qqLineOpensChat()
{
    ShowAbout("full");
    WaitForReplies();
    QTest::mouseClick(Tfmabout::Current()->lblqq, Qt::LeftButton);
    // The uin in the link is the QQ field, "b", and the rest of the link comes from
    // VORKA_CHAT_URL.
    QCOMPARE(opened, QStringList{"http://chat.invalid/msgrd?v=3&uin=b&site=qq&menu=yes"});
}

void TestContactDialog::secondChoiceRefillsTheSameDialog()
{
    ShowAbout("full");
    WaitForReplies();
    Tfmabout* first = Tfmabout::Current();
    ShowAbout("noqq");
    // A second ShowAbout while the dialog is open refills that dialog instead of opening another.
    QCOMPARE(Tfmabout::Current(), first);
    WaitForReplies();
    // The reply without a QQ number leaves the QQ line of the earlier one standing.
    const Lines shown = Shown(first);
    QCOMPARE(shown.company, QStringLiteral("公司名：c"));
    QCOMPARE(shown.qq, QStringLiteral("QQ：b (点击交谈)"));
    QTest::mouseClick(first->lblqq, Qt::LeftButton);
    QCOMPARE(opened, QStringList{"http://chat.invalid/msgrd?v=3&uin=b&site=qq&menu=yes"});
}

void TestContactDialog::lateReplyLeavesClosedDialogAlone()
{
    ShowAbout("full");
    QPointer<Tfmabout> closed = Tfmabout::Current();
    closed->close();
    // A new dialog opened before the first reply comes must not get it either.
    ShowAbout("four");
    QPointer<Tfmabout> open = Tfmabout::Current();
    QVERIFY(open != closed);
    WaitForReplies();
    // The closed dialog is freed even though its request is still pending.
    QVERIFY(!closed);
    QVERIFY(open);
    // The "full" reply did not land in the new dialog, which still waits on its own unusable
    // "four" reply.
    QCOMPARE(Shown(open).name, kWaiting);
    QCOMPARE(Shown(open).company, QString());
}

void TestContactDialog::closeButtonFreesDialog()
{
    ShowAbout("full");
    QPointer<Tfmabout> dialog = Tfmabout::Current();
    QCOMPARE(dialog->Button1->text(), QStringLiteral("关  闭"));
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    QTRY_VERIFY(!dialog);
    QVERIFY(!Tfmabout::Current());
}

void TestContactDialog::feedbackLinkChangesEveryClick()
{
    const QString prefix = site.Url("http.aspx?action=Opinion&u=");
    // The links must differ from one click to the next, which 50 clicks check.
    for (int click = 0; click < 50; ++click)
        OpenFeedbackLink();
    QCOMPARE(opened.size(), 50);
    for (int i = 0; i < opened.size(); ++i) {
        if (i > 0)
            QVERIFY2(opened[i] != opened[i - 1], qPrintable(opened[i]));
        QVERIFY(opened[i].startsWith(prefix));
        const QString hex = opened[i].mid(prefix.size());
        // One DES block as 16 upper-case hex digits, deciphered below with the feedback key.
        QVERIFY(QRegularExpression("^[0-9A-F]{16}$").match(hex).hasMatch());
        const QByteArray plain =
            Des::DecipherFromHex(hex, BuiltinSettings::Value(Builtin::FeedbackKey).toUtf8());
        QVERIFY2(plain.startsWith("||"), plain.constData());
        const int number = plain.mid(2).toInt();
        // After the two leading bars comes a number from 1 to 1000.
        QVERIFY(number >= 1 && number <= 1000);
    }
    // The site knows the link: its feedback page answers.
    QString page;
    auto* fetch = new TGetHttp(opened.last());
    fetch->SetOnDone([&page](TWorkerThread* worker) { page = static_cast<TGetHttp*>(worker)->DataString(); });
    fetch->Start();
    WaitForReplies();
    QVERIFY2(page.contains(QStringLiteral("优化建议")), qPrintable(page.left(200)));
}

void TestContactDialog::unreachableSiteKeepsWaiting()
{
    // Stopping the shared site would break any test that runs after it, so this slot is declared
    // last, and QtTest runs slots in declaration order.
    site.Stop();
    ShowAbout("full");
    WaitForReplies();
    QCOMPARE(Shown(Tfmabout::Current()).name, kWaiting);
    QCOMPARE(Shown(Tfmabout::Current()).mobile, QString());
}

QTEST_MAIN(TestContactDialog)
#include "tst_contactdialog.moc"

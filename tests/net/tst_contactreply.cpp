/*
 * Checks how TContactReply splits a bar-separated reply into fields and when Parse accepts it.
 * SplitFields is checked field by field on quoting, blanks, control characters and length. Parse
 * is expected to yield details only when five fields come out, with the company taken from the
 * third.
 */
#include "net/TContactReply.h"

#include <QtTest>

class TestContactReply : public QObject {
    Q_OBJECT
private slots:
    void splitsFields_data();
    void splitsFields();
    void detailsNeedFiveFields_data();
    void detailsNeedFiveFields();
    void megabyteReplyStopsAtTheFifthField();
};

// Rows expect blanks to split fields unless quoted, surrounding blanks to be dropped, a doubled
// quote inside quotes to give one quote, and text after a closing quote to start a new field.
void TestContactReply::splitsFields_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("plain") << "a|b|c|d|e" << QStringList{"a", "b", "c", "d", "e"};
    QTest::newRow("empty field") << "a||c|d|e" << QStringList{"a", "", "c", "d", "e"};
    QTest::newRow("blank field is empty") << "a|b| |d|e" << QStringList{"a", "b", "", "d", "e"};
    QTest::newRow("blanks around bars") << "  a |  b|c  |d|e  " << QStringList{"a", "b", "c", "d", "e"};
    QTest::newRow("blank inside splits") << "1|2|Tam Blore|d|e" << QStringList{"1", "2", "Tam", "Blore", "d"};
    QTest::newRow("quoted keeps blank")
        << "1|2|\"Tam Blore\"|d|e" << QStringList{"1", "2", "Tam Blore", "d", "e"};
    QTest::newRow("doubled quote") << "\"say \"\"hi\"\"\"|b" << QStringList{"say \"hi\"", "b"};
    QTest::newRow("quote then text") << "\"ab\"cd|e" << QStringList{"ab", "cd", "e"};
    QTest::newRow("unclosed quote") << "a|\"b c" << QStringList{"a", "b c"};
    QTest::newRow("bar at the end") << "a|b|" << QStringList{"a", "b", ""};
    // A final bar gives one more empty field, but a final bar followed by a blank gives none.
    QTest::newRow("bar then blank at the end") << "a|b| " << QStringList{"a", "b"};
    QTest::newRow("control characters end fields") << "a\tb\r\n|c" << QStringList{"a", "b", "c"};
    // A NUL ends the text, so the fields after it are dropped.
    QTest::newRow("zero ends the text") << QString("a|b") + QChar(0) + "|c|d|e" << QStringList{"a", "b"};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("only a bar") << "|" << QStringList{"", ""};
    // At most five fields come back; the rest of the reply is ignored.
    QTest::newRow("sixth field on ignored") << "a|b|c|d|e|f|g" << QStringList{"a", "b", "c", "d", "e"};
    QTest::newRow("chinese") << "400-820|8000|塔布洛软件|客服中心|vorka"
                             << QStringList{"400-820", "8000", "塔布洛软件", "客服中心", "vorka"};
}

void TestContactReply::splitsFields()
{
    QFETCH(QString, reply);
    QFETCH(QStringList, fields);
    QCOMPARE(TContactReply::SplitFields(reply), fields);
}

void TestContactReply::detailsNeedFiveFields_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("company");
    QTest::newRow("five") << "a|b|c|d|e" << true << "c";
    QTest::newRow("four") << "a|b|c|d" << false << "";
    QTest::newRow("four and a blank") << "a|b|c|d " << false << "";
    // The empty fifth field after a trailing bar still makes five fields, so details are shown.
    QTest::newRow("four and a bar") << "a|b|c|d|" << true << "c";
    QTest::newRow("html error page") << "<html><body>404 Not Found</body></html>" << false << "";
    // fromUtf8 turns the bad bytes into replacement characters, which still leave five fields.
    QTest::newRow("not UTF-8, decoded with replacements")
        << QString::fromUtf8("\xff\xfe|\xc0|c|d|e") << true << "c";
}

void TestContactReply::detailsNeedFiveFields()
{
    QFETCH(QString, reply);
    QFETCH(bool, shown);
    QFETCH(QString, company);
    const std::optional<TContactReply> details = TContactReply::Parse(reply);
    QCOMPARE(details.has_value(), shown);
    if (details)
        QCOMPARE(details->sCompany, company);
}

void TestContactReply::megabyteReplyStopsAtTheFifthField()
{
    // 512 Ki repeats of "x|" make a reply of 1 Mi characters, yet only five fields come back. The
    // 1 Mi letters with no bar make one field, too few for details.
    const QString huge = QString("x|").repeated(512 * 1024);
    const QStringList fields = TContactReply::SplitFields(huge);
    QCOMPARE(fields, (QStringList{"x", "x", "x", "x", "x"}));
    QVERIFY(!TContactReply::Parse(QString(1024 * 1024, QLatin1Char('a'))));
}

QTEST_APPLESS_MAIN(TestContactReply)
#include "tst_contactreply.moc"

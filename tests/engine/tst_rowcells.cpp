/*
 * Data-driven Qt tests pin down how RowCells splits a row into cells, joins cells back into a row
 * and trims a cell. Each split row is checked twice. The QStringList form must match the expected
 * cells. The view form is handed a list that already holds one stale view, and must end with the
 * same count, so it replaces what the list held rather than appending to it. Join must round-trip
 * through Split. Trimmed must drop ASCII blanks and control codes but keep ideographic and
 * no-break spaces.
 */
#include "engine/RowCells.h"

#include <QtTest>

class TestRowCells : public QObject {
    Q_OBJECT
private slots:
    void split_data();
    void split();
    void joinRoundTrip();
    void trim_data();
    void trim();
};

void TestRowCells::split_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("cells");
    QTest::newRow("tabs") << "a\tb\tc" << QStringList{"a", "b", "c"};
    QTest::newRow("empty row has no cells") << "" << QStringList{};
    // The tab after "a" opens an empty second cell, but the last tab opens no third: a break at
    // the very end of the row closes a cell without starting another.
    QTest::newRow("trailing tabs not counted") << "a\t\t" << QStringList{"a", ""};
    QTest::newRow("inner empty cell") << "a\t\tc" << QStringList{"a", "", "c"};
    QTest::newRow("CR ends a cell") << "a\rb" << QStringList{"a", "b"};
    QTest::newRow("LF ends a cell") << "a\nb" << QStringList{"a", "b"};
    QTest::newRow("CR LF is one break") << "a\r\nb" << QStringList{"a", "b"};
    // The tab closes "a" and opens an empty cell, which CR LF then closes as one break, so the
    // cells are "a", an empty cell and "b".
    QTest::newRow("tab then CR LF") << "a\t\r\nb" << QStringList{"a", "", "b"};
    QTest::newRow("only a tab") << "\t" << QStringList{""};
    QTest::newRow("spaces are content") << " \t 1" << QStringList{" ", " 1"};
    // Long rows are scanned eight code units at a time: breaks on either side of those steps, a CR LF
    // across one, and characters whose code shares a byte with a break.
    QTest::newRow("breaks at 7 and 8")
        << "abcdefg\t\tjklmnop\tq" << QStringList{"abcdefg", "", "jklmnop", "q"};
    QTest::newRow("CR LF across a step") << "1234567\r\n90123456789" << QStringList{"1234567", "90123456789"};
    QTest::newRow("break last of a step") << "123456789012345\nx" << QStringList{"123456789012345", "x"};
    // None of these characters counts as a break, so the whole row stays one cell.
    QTest::newRow("no break in a long row")
        << "客户123456\u0909\u0A0D\u0D0A\u0900" << QStringList{"客户123456\u0909\u0A0D\u0D0A\u0900"};
    QTest::newRow("long row, trailing tabs")
        << "张三\t13800138000\t备注\t\t\t" << QStringList{"张三", "13800138000", "备注", "", ""};
}

void TestRowCells::split()
{
    QFETCH(QString, row);
    QFETCH(QStringList, cells);
    QCOMPARE(RowCells::Split(row), cells);
    QList<QStringView> views{u"stale"};
    RowCells::Split(row, views);
    QCOMPARE(views.size(), cells.size());
}

void TestRowCells::joinRoundTrip()
{
    const QStringList cells{"张三", "13800138000", "", "备注"};
    const QString row = RowCells::Join(cells);
    QCOMPARE(row, QStringLiteral("张三\t13800138000\t\t备注"));
    QCOMPARE(RowCells::Split(row), cells);
    // Joining no cells gives an empty string, the same row that Split turns into no cells.
    QCOMPARE(RowCells::Join(QStringList{}), QString());
}

void TestRowCells::trim_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    // Leading tab, a \x01 control code and trailing CR LF all go, along with the spaces.
    QTest::newRow("spaces and controls") << " \t\x01 13800138000 \r\n"
                                         << "13800138000";
    QTest::newRow("ideographic space stays")
        << QStringLiteral("\u3000138\u3000") << QStringLiteral("\u3000138\u3000");
    QTest::newRow("non-breaking space stays") << QStringLiteral("\u00A0x") << QStringLiteral("\u00A0x");
    QTest::newRow("all blank") << "  \t "
                               << "";
}

void TestRowCells::trim()
{
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(RowCells::Trimmed(text), trimmed);
}

QTEST_GUILESS_MAIN(TestRowCells)
#include "tst_rowcells.moc"

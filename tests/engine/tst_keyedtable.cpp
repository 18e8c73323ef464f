#include "engine/TCnHashTable.h"

#include <QtTest>

struct Value {
    int id;
};

class TestKeyedTable : public QObject {
    Q_OBJECT
private slots:
    void repeatedKeysAreSeparateEntries();
    void keysAreExact_data();
    void keysAreExact();
};

void TestKeyedTable::repeatedKeysAreSeparateEntries()
{
    Value a{1}, b{2}, c{3};
    TCnHashTableSmall<Value> table(0);
    table.Add("1380013", &a);
    table.Add("1390000", &b);
    table.Add("1380013", &c);
    QCOMPARE(table.Count(), 3);
    QVERIFY(table.Exists("1380013"));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(table.GetValues("1380013"), &a);  // the same entry every time
    QCOMPARE(table.Keys(2), QStringLiteral("1380013"));
    QCOMPARE(table.Values(2), &c);
    QCOMPARE(table.GetValues("1500000"), nullptr);
}

void TestKeyedTable::keysAreExact_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<bool>("found");
    QTest::newRow("same") << "abc" << "abc" << true;
    QTest::newRow("case differs") << "abc" << "ABC" << false;
    QTest::newRow("empty key") << "" << "" << true;
    QTest::newRow("blank is not empty") << "" << " " << false;
}

void TestKeyedTable::keysAreExact()
{
    QFETCH(QString, stored);
    QFETCH(QString, probe);
    QFETCH(bool, found);
    TCnHashTableMedium<Value> table(0);
    table.Add(stored, nullptr);
    QCOMPARE(table.Exists(probe), found);
}

QTEST_GUILESS_MAIN(TestKeyedTable)
#include "tst_keyedtable.moc"

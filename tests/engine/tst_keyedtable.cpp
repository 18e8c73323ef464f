#include "engine/TCnHashTable.h"

#include <QtTest>

#include <vector>

struct Value {
    int id;
};

class TestKeyedTable : public QObject {
    Q_OBJECT
private slots:
    void repeatedKeysAreSeparateEntries();
    void keysAreExact_data();
    void keysAreExact();
    void digitAndTextKeys_data();
    void digitAndTextKeys();
    void filedLaterAnswersAlike();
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
        QCOMPARE(table.GetValues("1380013"), &a); // the same entry every time
    QCOMPARE(table.Keys(2), QStringLiteral("1380013"));
    QCOMPARE(table.Values(2), &c);
    QCOMPARE(table.GetValues("1500000"), nullptr);
}

void TestKeyedTable::keysAreExact_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<bool>("found");
    QTest::newRow("same") << "abc"
                          << "abc" << true;
    QTest::newRow("case differs") << "abc"
                                  << "ABC" << false;
    QTest::newRow("empty key") << ""
                               << "" << true;
    QTest::newRow("blank is not empty") << ""
                                        << " " << false;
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

// Keys of up to 17 digits are held by their value and length, any other by a hash of the text; both
// must still compare exactly.
void TestKeyedTable::digitAndTextKeys_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<int>("found"); // index into stored of the value found, -1 for none
    const QString digits17 = "12345678901234567";
    QTest::newRow("leading zeros count") << QStringList{"0123", "123"} << "123" << 1;
    QTest::newRow("zero is not empty") << QStringList{"0", ""} << "" << 1;
    QTest::newRow("17 digits") << QStringList{digits17, digits17 + "8"} << digits17 << 0;
    QTest::newRow("18 digits go by text") << QStringList{digits17, digits17 + "8"} << digits17 + "8" << 1;
    QTest::newRow("18 digits, one differs") << QStringList{digits17 + "8"} << digits17 + "9" << -1;
    QTest::newRow("negative integer text") << QStringList{"5", "-5"} << "-5" << 1;
    QTest::newRow("full-width digits are text")
        << QStringList{"123", QStringLiteral("１２３")} << QStringLiteral("１２３") << 1;
    QTest::newRow("text repeated: first wins") << QStringList{"138-0013", "x", "138-0013"} << "138-0013" << 0;
    QTest::newRow("text absent") << QStringList{"abc", "abd"} << "abe" << -1;
}

void TestKeyedTable::digitAndTextKeys()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, probe);
    QFETCH(int, found);
    std::vector<Value> values(size_t(stored.size()));
    TCnHashTableSmall<Value> table(0);
    for (int i = 0; i < stored.size(); ++i)
        table.Add(stored[i], &values[size_t(i)]);
    QCOMPARE(table.Exists(probe), found >= 0);
    QCOMPARE(table.GetValues(probe), found >= 0 ? &values[size_t(found)] : nullptr);
}

// Entries whose keys are filed later, in one go, answer exactly as entries added one by one: first
// value per key, repeats kept, digit and text keys alike, also across growth of the index.
void TestKeyedTable::filedLaterAnswersAlike()
{
    QStringList keys;
    for (int i = 0; i < 200000; ++i) {
        const int n = (i * 7919) % 150000; // about one key in four repeats an earlier one
        keys.append(i % 10 == 0 ? QStringLiteral("号%1").arg(n) : QString::number(13800000000LL + n));
    }
    keys.append(QString());
    std::vector<Value> values(size_t(keys.size()));
    TCnHashTableSmall<Value> oneByOne(0), later(0);
    later.Add("0", &values[0]); // an entry filed at once before the later ones
    oneByOne.Add("0", &values[0]);
    for (int i = 0; i < keys.size(); ++i) {
        oneByOne.Add(keys[i], &values[size_t(i)]);
        later.AddUnindexed(keys[i], &values[size_t(i)]);
    }
    QVERIFY(!later.Exists(keys[5])); // not filed yet
    later.IndexPending();
    later.Add("1", &values[1]); // and at once again afterwards
    oneByOne.Add("1", &values[1]);

    QCOMPARE(later.Count(), oneByOne.Count());
    for (int i = 0; i < later.Count(); ++i) {
        QCOMPARE(later.Keys(i), oneByOne.Keys(i));
        QCOMPARE(later.Values(i), oneByOne.Values(i));
        QCOMPARE(later.GetValues(later.Keys(i)), oneByOne.GetValues(oneByOne.Keys(i)));
    }
    for (const QString& absent :
         {QStringLiteral("13800150000"), QStringLiteral("号150000"), QStringLiteral("2")})
        QVERIFY(!later.Exists(absent));
}

QTEST_GUILESS_MAIN(TestKeyedTable)
#include "tst_keyedtable.moc"

/*
 * Checks that the segment loader turns the tbl_mob table of a store into a keyed table of area
 * records, and how it fails. Each test gets its own temporary program folder from init, where
 * stores are made through TDataManager and then read by Load. Load runs one TLoadMob the way the
 * window does and returns what its completion handler handed over. The cases cover how rows and
 * keys are read, stores that cannot be read, the derived copy (TSegmentCache) that later loads
 * come from, copies whose rows go wrong part of the way, and the built store when it is present.
 */
#include "engine/TDataManager.h"
#include "jobs/TLoadMob.h"
#include "engine/TSegmentCache.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <initializer_list>
#include <memory>

namespace {

// Runs the loader as the window does and waits for its completion handler.
struct LoadResult {
    bool done = false;
    QString error;
    // Starts as an empty table, so callers can dereference it even when the handler never ran
    // within the wait.
    std::unique_ptr<TSegmentTable> table = std::make_unique<TSegmentTable>(0); // as handed over
};

LoadResult Load(TDataManager* store)
{
    LoadResult result;
    auto* loader = new TLoadMob(store);
    // The handler writes into `result` on the stack, so Load must not return before it has run or
    // the wait has given up.
    loader->SetOnDone([&result](TWorkerThread* worker) {
        auto* loaded = static_cast<TLoadMob*>(worker);
        result.error = loaded->Error();
        result.table = loaded->TakeTable();
        result.done = true;
    });
    loader->Start();
    // Overwrites `done` with the wait's answer: false only when the handler did not run within 30
    // seconds.
    result.done = QTest::qWaitFor([&result] { return result.done; }, 30000);
    return result;
}

} // namespace

class TestLoadMob : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void loadsRows_data();
    void loadsRows();
    void unreadableStoreLeavesTableEmpty_data();
    void unreadableStoreLeavesTableEmpty();
    void loadsFollowTheStoreThroughItsCopy();
    void copyLoadsOnlyItsWholeRows_data();
    void copyLoadsOnlyItsWholeRows();
    void realStoreKnowsBeijingMobile();

private:
    std::unique_ptr<QTemporaryDir> programDir_;
};

void TestLoadMob::init()
{
    // A fresh folder per test, so no store or copy carries over from an earlier case.
    programDir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(programDir_->path()).mkdir("Data"));
    // Points the program folder at the temporary one, so the store paths used below fall inside
    // it.
    qputenv("VORKA_APP_DIR", programDir_->path().toUtf8());
}

void TestLoadMob::cleanup()
{
    // The variable goes before the folder is deleted, so nothing later resolves paths into a
    // removed folder.
    qunsetenv("VORKA_APP_DIR");
    programDir_.reset();
}

// rows: the VALUES lists inserted; lookups: "key=province/city/card" expected after the load
// ("key=" for a key that must be absent).
void TestLoadMob::loadsRows_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("lookups");
    const QString plain = "province text, city text, number text, card text";
    // The key "1380013=" has an empty expectation, so this case checks that an empty table finds
    // nothing.
    QTest::newRow("empty table") << plain << QStringList() << 0 << QStringList{"1380013="};
    QTest::newRow("chinese text") << plain << QStringList{"'广东','广州','1380013','中国移动'"} << 1
                                  << QStringList{"1380013=广东/广州/中国移动", "138001="};
    QTest::newRow("integer number column")
        << "province text, city text, number INTEGER, card text"
        << QStringList{"'北京','北京',1390000,'中国移动'"} << 1 << QStringList{"1390000=北京/北京/中国移动"};
    QTest::newRow("repeated segment keeps both, finds the first")
        << plain << QStringList{"'河北','石家庄','1300000','中国联通'", "'河北','保定','1300000','中国联通'"}
        << 2 << QStringList{"1300000=河北/石家庄/中国联通"};
    QTest::newRow("null number is the empty key")
        << plain << QStringList{"'上海',NULL,NULL,NULL"} << 1 << QStringList{"=上海//"};
    // Keys are matched exactly as written: "0000000" is found but "0" is not, "7" is found but
    // "07" is not, and full-width digits or mixed text are kept as text keys.
    QTest::newRow("segments of other forms")
        << plain << QStringList{"'甲','a','0000000','c1'",        "'乙','b','99999999','c2'",
                                "'丙','c','123456789','c3'",      "'丁','d','13800a1','c4'",
                                "'戊','e','１３８００１３','c5'", "'己','f','7','c6'"}
        << 6 << QStringList{"0000000=甲/a/c1",  "0=",
                            "99999999=乙/b/c2", "123456789=丙/c/c3",
                            "13800a1=丁/d/c4",  "１３８００１３=戊/e/c5",
                            "7=己/f/c6",        "07="};
    // The columns come in another order and with other letter case, and the table has extra
    // columns; the load must still fill province, city and card from the right ones.
    QTest::newRow("other columns and name case ignored")
        << "ID integer, CARD text, NUMBER text, City text, Province text, extra blob"
        << QStringList{"1,'中国电信','1330000','重庆','重庆',x'00'"} << 1
        << QStringList{"1330000=重庆/重庆/中国电信"};
}

void TestLoadMob::loadsRows()
{
    QFETCH(QString, schema);
    QFETCH(QStringList, rows);
    QFETCH(int, count);
    QFETCH(QStringList, lookups);
    TDataManager store("hddata.db", TDataManager::StoreKeyLength());
    QVERIFY(store.ExecSql("create table tbl_mob (" + schema + ")"));
    for (const QString& row : rows)
        QVERIFY(store.ExecSql("insert into tbl_mob values (" + row + ")"));

    const LoadResult result = Load(&store);
    const TSegmentTable& segments = *result.table;
    QVERIFY(result.done);
    QCOMPARE(result.error, QString());
    QCOMPARE(segments.Count(), count);
    for (const QString& lookup : lookups) {
        // For "1380013=广东/广州/中国移动" the key is "1380013" and the expectation is "广东/广州/中国移动"; for
        // "=上海//" the key is empty and the expectation is not, so that record must be found.
        const QString key = lookup.section('=', 0, 0);
        const QString expected = lookup.section('=', 1);
        const TAreaInfo* area = segments.GetValues(key);
        if (expected.isEmpty()) {
            QVERIFY2(!area, qPrintable(key));
            continue;
        }
        QVERIFY2(area, qPrintable(key));
        // The record must carry its own key, so a lookup cannot return the record of another
        // segment.
        QCOMPARE(area->zone, key);
        QCOMPARE(area->proi + '/' + area->city + '/' + area->card, expected);
        QCOMPARE(segments.GetValues(key), area); // the same record every time
    }
}

void TestLoadMob::unreadableStoreLeavesTableEmpty_data()
{
    // Codes for writeKey: a key length writes a store with that key (0 writes a plain file), -1
    // writes nothing, -2 writes an empty file, -3 writes a good store with the read key and then
    // cuts it.
    QTest::addColumn<int>("writeKey");
    QTest::addColumn<int>("readKey");
    QTest::addColumn<QString>("error");
    const int key = TDataManager::StoreKeyLength();
    const QString otherKey = "made with another key than the one set (VORKA_STORE_KEY)";
    QTest::newRow("missing file") << -1 << key
                                  << "holds no segment table: it is empty or not a segment store";
    QTest::newRow("wrong key") << key << key - 1 << otherKey;
    QTest::newRow("plain file read with the key") << 0 << key << otherKey;
    QTest::newRow("zero bytes") << -2 << key << "holds no segment table: it is empty or not a segment store";
    QTest::newRow("cut off") << -3 << key << "damaged";
}

void TestLoadMob::unreadableStoreLeavesTableEmpty()
{
    QFETCH(int, writeKey);
    QFETCH(int, readKey);
    QFETCH(QString, error);
    const QString path = TDataManager::StorePath("hddata.db");
    // The cut case first needs a whole store made with the key that is read afterwards, so that
    // only the cut can make the load fail.
    if (writeKey >= 0 || writeKey == -3) {
        TDataManager writer("hddata.db", writeKey >= 0 ? writeKey : readKey);
        QVERIFY(writer.ExecSql("create table tbl_mob (province text, city text, number text, card text)"));
        QVERIFY(writer.ExecSql("insert into tbl_mob values ('北京','北京','1380013','中国移动')"));
    } else if (writeKey == -2) {
        QFile empty(path);
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }
    if (writeKey == -3) {
        // Cut off after its first page, as an interrupted copy leaves it.
        QFile cut(path);
        // The file must be longer than 1024 bytes before it is cut; an 8192-byte file, for
        // example, is cut to 3996 bytes.
        QVERIFY(cut.size() > 1024 && cut.resize(cut.size() / 2 - 100));
    }
    TDataManager store("hddata.db", readKey);
    const LoadResult result = Load(&store);
    const TSegmentTable& segments = *result.table;
    QVERIFY(result.done);
    // The message must name the file, so a user knows which store failed, and must not show the
    // SQL statement.
    QVERIFY2(result.error.contains(error) && result.error.contains(path), qPrintable(result.error));
    QVERIFY2(!result.error.contains("select"), qPrintable(result.error)); // no statement shown
    QCOMPARE(segments.Count(), 0);
}

// The second load comes from the store's derived copy; a change to the store, a damaged copy and a
// wrong key each send the load back to the store.
void TestLoadMob::loadsFollowTheStoreThroughItsCopy()
{
    const int key = TDataManager::StoreKeyLength();
    auto store = std::make_unique<TDataManager>("hddata.db", key);
    QVERIFY(store->ExecSql("create table tbl_mob (province text, city text, number text, card text)"));
    QVERIFY(store->ExecSql("insert into tbl_mob values ('广东','广州','1380013','中国移动')"));
    // The copy object is built from the store's file name and applied key, the same way the loader
    // finds the copy.
    const TSegmentCache copy(store->FileName(), store->AppliedKey());
    // Gives "province/city/card" of the segment only if the load ended in time, without error, and
    // found a record with that key; any failure gives an empty string.
    const auto found = [&store](const QString& segment) {
        const LoadResult result = Load(store.get());
        const TSegmentTable& segments = *result.table;
        const TAreaInfo* area = segments.GetValues(segment);
        return result.done && result.error.isEmpty() && area && area->zone == segment
                   ? area->proi + '/' + area->city + '/' + area->card
                   : QString();
    };
    QCOMPARE(found("1380013"), QStringLiteral("广东/广州/中国移动"));
    QVERIFY(QFile::exists(copy.Path()));
    QByteArray rows;
    QVERIFY(copy.Read(rows));
    // The second load comes from the copy that the first one wrote and must give the same record.
    QCOMPARE(found("1380013"), QStringLiteral("广东/广州/中国移动"));

    QVERIFY(store->ExecSql("insert into tbl_mob values ('四川','成都','1390028','中国移动')"));
    // The row was added after the copy was written; finding it shows the load saw the change and
    // did not answer from the old copy.
    QCOMPARE(found("1390028"), QStringLiteral("四川/成都/中国移动"));

    {
        QFile damaged(copy.Path());
        QVERIFY(damaged.open(QIODevice::ReadWrite));
        // Overwrites bytes at offset 40 of the copy, so the copy can no longer be read as written.
        damaged.seek(40);
        damaged.write("garbage");
    }
    QCOMPARE(found("1390028"), QStringLiteral("四川/成都/中国移动"));
    QVERIFY(copy.Read(rows)); // made again

    // The same file opened with a shorter key must fail with the key message and leave the table
    // empty, even though a copy exists.
    store = std::make_unique<TDataManager>("hddata.db", key - 1);
    const LoadResult result = Load(store.get());
    const TSegmentTable& segments = *result.table;
    QVERIFY(result.done);
    QVERIFY2(result.error.contains("made with another key than the one set (VORKA_STORE_KEY)"),
             qPrintable(result.error));
    QCOMPARE(segments.Count(), 0);
}

namespace {

QByteArray Numbers(std::initializer_list<quint32> numbers)
{
    QByteArray bytes;
    // Each number adds its four bytes in the machine's byte order.
    for (const quint32 number : numbers)
        bytes.append(reinterpret_cast<const char*>(&number), sizeof number);
    return bytes;
}

} // namespace

// A copy sealed with the right key whose rows go wrong part of the way (as a bug in an older writer
// could leave it): the rows before the first wrong one load, nothing is read past the end.
void TestLoadMob::copyLoadsOnlyItsWholeRows_data()
{
    QTest::addColumn<QByteArray>("rows"); // after the row count 3: segment code, place number
    QTest::addColumn<int>("loaded");
    // The row names show the digit count of a code in the bits from 27 up; the top bit marks a
    // code that refers to a text instead.
    const quint32 sevenDigits = quint32(7) << 27;
    const QByteArray good = Numbers({sevenDigits | 1380013, 0});
    QTest::newRow("all whole") << good + Numbers({sevenDigits | 1380014, 0, 1u << 31, 0}) << 3;
    QTest::newRow("cut short") << good + Numbers({sevenDigits | 1380014}) << 1;
    // Place number 1 points past the single place that the copy holds.
    QTest::newRow("place past the places") << good + Numbers({sevenDigits | 1380014, 1, 0, 0}) << 1;
    QTest::newRow("value longer than its digits") << good + Numbers({(quint32(2) << 27) | 100, 0, 0, 0}) << 1;
    QTest::newRow("too many digits") << good + Numbers({(quint32(9) << 27) | 1, 0, 0, 0}) << 1;
    // Text number 1 points past the single text "x".
    QTest::newRow("text past the texts") << good + Numbers({(1u << 31) | 1, 0, 0, 0}) << 1;
}

void TestLoadMob::copyLoadsOnlyItsWholeRows()
{
    QFETCH(QByteArray, rows);
    QFETCH(int, loaded);
    TDataManager store("hddata.db", TDataManager::StoreKeyLength());
    QVERIFY(store.ExecSql("create table tbl_mob (province text, city text, number text, card text)"));
    const TSegmentCache copy(store.FileName(), store.AppliedKey());
    // Names 北京, 北京市, 中国移动; one place made of them; one other segment text "x"; three rows.
    QByteArray flat = Numbers({3, 6}) + "北京" + Numbers({9}) + "北京市" + Numbers({12}) + "中国移动";
    // After the three names come the place list, the single one-byte text "x", the row count 3,
    // and then the rows of the case.
    flat += Numbers({1, 12, 0, 1, 2}) + Numbers({1, 1}) + "x" + Numbers({3}) + rows;
    // Sealed with the store's present state, so the load takes this copy instead of reading the
    // store again.
    QVERIFY(copy.Write(flat, copy.StoreState()));

    const LoadResult result = Load(&store);
    QVERIFY(result.done);
    QCOMPARE(result.error, QString());
    QCOMPARE(result.table->Count(), loaded);
    const TAreaInfo* area = result.table->GetValues(QStringLiteral("1380013"));
    QVERIFY(area);
    // The first row is whole in every case, so 1380013 always loads with the three names of place
    // 0.
    QCOMPARE(area->proi + '/' + area->city + '/' + area->card, QStringLiteral("北京/北京市/中国移动"));
    if (loaded == 3)
        QVERIFY(result.table->GetValues(QStringLiteral("x")));
}

// The real store, copied into the test's program folder: the first load reads it through SQL and writes
// the copy, the second loads from the copy; each gives every row of the store as SQL reads it.
void TestLoadMob::realStoreKnowsBeijingMobile()
{
    // VORKA_BIN_DIR names the build output, where the built store is found when it exists.
    const QString path = QStringLiteral(VORKA_BIN_DIR) + "/Data/hddata.db";
    if (!QFile::exists(path))
        QSKIP("the segment store has not been built");
    QVERIFY(QFile::copy(path, TDataManager::StorePath("hddata.db")));
    TDataManager store("hddata.db", TDataManager::StoreKeyLength());
    const TSegmentCache copy(store.FileName(), store.AppliedKey());
    // No copy exists before the first load, so that load has to read the store through SQL.
    QVERIFY(!QFile::exists(copy.Path()));
    const LoadResult fromStore = Load(&store);
    QVERIFY(QFile::exists(copy.Path()));
    const LoadResult fromCopy = Load(&store);

    for (const LoadResult* result : {&fromStore, &fromCopy}) {
        QVERIFY(result->done);
        QCOMPARE(result->error, QString());
        // Reads the same columns in a fixed order, so field 2 is the number and fields 0, 1 and 3
        // are province, city and card.
        store.SqlCmd = "select province,city,number,card from tbl_mob";
        const std::unique_ptr<TSQLiteTable> rows = store.GetTable();
        const TSegmentTable& segments = *result->table;
        QVERIFY(rows && rows->Count() >= 310000);
        QCOMPARE(segments.Count(), rows->Count());
        // The table and the SQL result advance together, so entry i must hold exactly the i-th row
        // of the store.
        for (int i = 0; i < segments.Count(); ++i, rows->Next()) {
            const TAreaInfo* area = segments.Values(i);
            QCOMPARE(segments.Keys(i), area->zone);
            QCOMPARE(area->zone + '/' + area->proi + '/' + area->city + '/' + area->card,
                     rows->FieldAsString(2) + '/' + rows->FieldAsString(0) + '/' + rows->FieldAsString(1) +
                         '/' + rows->FieldAsString(3));
        }
        const TAreaInfo* area = segments.GetValues("1380013");
        QVERIFY(area);
        QCOMPARE(area->proi + '/' + area->city + '/' + area->card, QStringLiteral("北京/北京/中国移动"));
    }
}

QTEST_GUILESS_MAIN(TestLoadMob)
#include "tst_loadmob.moc"

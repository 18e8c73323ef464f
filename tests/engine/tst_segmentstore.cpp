/*
 * Tests the keyed SQLite layer: TDataManager and TSQLiteDatabase open "t.db" under the Data folder
 * of the program folder named by VORKA_APP_DIR, which init points at a new temporary folder and
 * cleanup removes. Cases check that the key length decides whether the file on disk is encrypted,
 * the exact text of engine errors and code descriptions, reading result columns by name, how cell
 * text depends on the declared column type, FloatToStr, and how AddField, SetCondition and the
 * Insert, Update and Delete calls compose statements into SqlCmd with values bound, refuse bad
 * names and read pages. Each case opens its own handles, so no store outlives its case.
 */
#include "engine/ESQLiteException.h"
#include "engine/FloatText.h"
#include "engine/TDataManager.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The store opened on a program folder of its own, so every case starts from a fresh file.
class TestSegmentStore : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function, so every case gets a new program folder with an empty Data
    // subfolder.
    void init();
    void cleanup();

    void openFailureNamesThePath();
    void keyDecidesWhetherFileIsReadable();
    void engineErrorMessages_data();
    void engineErrorMessages();
    void errorCodeDescriptions_data();
    void errorCodeDescriptions();
    void readingByName();
    void cellTextByColumnClass_data();
    void cellTextByColumnClass();
    void floatText_data();
    void floatText();
    void composedStatements_data();
    void composedStatements();
    void resetAndPlainQuery();
    void outsideTextsStayValues_data();
    void outsideTextsStayValues();
    void namesThatAreNotNamesAreRefused();
    void pagedRead_data();
    void pagedRead();

private:
    // Opens "t.db" with pwd as the key length; 0 opens it without a key.
    std::unique_ptr<TDataManager> OpenStore(int pwd);

    std::unique_ptr<QTemporaryDir> programDir_;
};

void TestSegmentStore::init()
{
    programDir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(programDir_->isValid());
    QVERIFY(QDir(programDir_->path()).mkdir(QStringLiteral("Data")));
    // The variable must be set before any store opens, because StorePath builds its result from
    // it, as openFailureNamesThePath checks.
    qputenv("VORKA_APP_DIR", programDir_->path().toUtf8());
}

void TestSegmentStore::cleanup()
{
    qunsetenv("VORKA_APP_DIR");
    // Unsetting first keeps a later case from resolving paths into a folder that is about to be
    // deleted.
    programDir_.reset();
}

std::unique_ptr<TDataManager> TestSegmentStore::OpenStore(int pwd)
{
    // Each call makes a new handle on the same file, so several can be open at once.
    return std::make_unique<TDataManager>(QStringLiteral("t.db"), pwd);
}

void TestSegmentStore::openFailureNamesThePath()
{
    // With Data removed, opening must fail, and the message must quote the full path built as
    // program folder + "/Data/" + name.
    QVERIFY(QDir(programDir_->path() + "/Data").removeRecursively());
    const QString path = TDataManager::StorePath("hddata.db");
    QCOMPARE(path, programDir_->path() + "/Data/hddata.db");
    try {
        TDataManager store("hddata.db", TDataManager::StoreKeyLength());
        QFAIL("opened a store in a missing folder");
    } catch (const ESQLiteException& error) {
        QCOMPARE(error.Message(), "Failed to open database \"" + path + "\" : unable to open database file");
    }
}

void TestSegmentStore::keyDecidesWhetherFileIsReadable()
{
    const QString path = TDataManager::StorePath("t.db");
    {
        auto store = OpenStore(TDataManager::StoreKeyLength());
        QVERIFY(store->ExecSql("create table tbl_mob (number text)"));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A plain SQLite file begins with the "SQLite format 3" header, so its absence shows the key
    // was applied.
    QVERIFY(!file.read(16).startsWith("SQLite format 3")); // encrypted on disk
    file.close();

    // A key length past the key's end applies only the key itself.
    auto longer = OpenStore(TDataManager::StoreKeyLength() + 12000);
    // The longer length still opens the file written with StoreKeyLength, so the insert succeeds.
    QVERIFY(longer->ExecSql("insert into tbl_mob values ('1380013')"));
    // Without a key, or with a shorter one, the file is not a database.
    for (int pwd : {0, TDataManager::StoreKeyLength() - 1}) {
        auto store = OpenStore(pwd);
        store->SqlCmd = "select number from tbl_mob";
        try {
            // The wrong key is not caught at opening; the error surfaces as an exception on the
            // first read, with code 26.
            store->GetTable();
            QFAIL("read an encrypted store with the wrong key");
        } catch (const ESQLiteException& error) {
            QVERIFY2(error.Message().startsWith("Error executing SQL.\rError [26]: File opened that is not a "
                                                "database file.\r\"select number from tbl_mob\": "),
                     qPrintable(error.Message()));
        }
    }

    // pwd 0 writes a plain file.
    QFile::remove(path);
    // The temporary store is destroyed at the end of this full expression, so the file is closed
    // before being read.
    QVERIFY(OpenStore(0)->ExecSql("create table x (a)"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(16).startsWith("SQLite format 3"));
}

void TestSegmentStore::engineErrorMessages_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("query");
    QTest::addColumn<QString>("message");
    // The expected texts show three prefixes: "Error executing SQL." when preparing fails, "Error
    // executing SQL statement." when a step fails, and "Could not retrieve data." when reading
    // rows fails; each is followed by the code, its description, the quoted statement and the
    // engine's own message.
    QTest::newRow("prepare error") << "selec 1" << false
                                   << "Error executing SQL.\rError [1]: SQL error or missing database.\r"
                                      "\"selec 1\": near \"selec\": syntax error";
    QTest::newRow("missing table in a query")
        << "select * from tbl_mob" << true
        << "Error executing SQL.\rError [1]: SQL error or missing database.\r"
           "\"select * from tbl_mob\": no such table: tbl_mob";
    // A text holding only a comment prepares to no statement and gets its own short message.
    QTest::newRow("no statement") << "  -- nothing" << false << "Could not prepare SQL statement";
    // ExecSQL treats a statement that yields a row (code 100) as a failure.
    QTest::newRow("statement gives a row") << "select 1" << false
                                           << "Error executing SQL statement.\rError [100]: sqlite3_step() "
                                              "has another row ready.\r\"select 1\": unknown error";
    QTest::newRow("constraint") << "insert into t values (1)" << false
                                << "Error executing SQL statement.\rError [19]: Abort due to contraint "
                                   "violation.\r\"insert into t values (1)\": UNIQUE constraint failed: t.a";
    // The query prepares fine but its first step overflows the 64-bit integer, so the error comes
    // while reading.
    QTest::newRow("step fails while reading")
        << "select abs(-9223372036854775808)" << true
        << "Could not retrieve data.\rError [1]: SQL error or missing database.\r"
           "\"select abs(-9223372036854775808)\": integer overflow";
}

void TestSegmentStore::engineErrorMessages()
{
    QFETCH(QString, sql);
    QFETCH(bool, query);
    QFETCH(QString, message);
    // The primary key on a makes a second insert of 1 violate the unique constraint in the
    // "constraint" row.
    TSQLiteDatabase db(TDataManager::StorePath("t.db"), TDataManager::StoreKeyLength());
    db.ExecSQL("create table t (a integer primary key)");
    db.ExecSQL("insert into t values (1)");
    try {
        if (query)
            db.GetTable(sql);
        else
            db.ExecSQL(sql);
        QFAIL("the statement did not fail");
    } catch (const ESQLiteException& error) {
        QCOMPARE(error.Message(), message);
        // what() must carry the same text as Message, encoded as UTF-8.
        QCOMPARE(QString::fromUtf8(error.what()), message);
    }
}

void TestSegmentStore::errorCodeDescriptions_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "Successful result";
    QTest::newRow("5") << 5 << "The database file is locked";
    QTest::newRow("19") << 19 << "Abort due to contraint violation";
    QTest::newRow("26") << 26 << "File opened that is not a database file";
    // Codes without a description, such as 27 and -1, fall back to a text quoting the number.
    QTest::newRow("27") << 27 << "Unknown SQLite Error Code \"27\"";
    QTest::newRow("100") << 100 << "sqlite3_step() has another row ready";
    QTest::newRow("101") << 101 << "sqlite3_step() has finished executing";
    QTest::newRow("-1") << -1 << "Unknown SQLite Error Code \"-1\"";
}

void TestSegmentStore::errorCodeDescriptions()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(TSQLiteDatabase::ErrorDescription(code), text);
}

void TestSegmentStore::readingByName()
{
    TSQLiteDatabase db(TDataManager::StorePath("t.db"), TDataManager::StoreKeyLength());
    // Column names are mixed case so the test can show that names come back upper-cased and are
    // matched without regard to case.
    db.ExecSQL("create table t (Number text, city text)");
    db.ExecSQL("insert into t values ('1380013', '北京'), ('1390000', NULL)");
    auto rows = db.GetTable("select * from t");
    QCOMPARE(rows->Count(), 2);
    QCOMPARE(rows->Columns(), QStringList({"NUMBER", "CITY"}));
    QCOMPARE(rows->FieldIndex(u"number"), 0);
    QCOMPARE(rows->FieldAsString(rows->FieldIndex(u"City")), QStringLiteral("北京"));
    rows->Next();
    // The second row's NULL city reads as a null QString.
    QCOMPARE(rows->FieldAsString(1), QString());
    rows->Next();
    QVERIFY(rows->Eof());
    // Next at the end is a no-op: Row stays at 2, equal to Count.
    rows->Next(); // stays at the end
    QCOMPARE(rows->Row(), 2);

    // Returns the exception's message, or an empty string when the call does not throw.
    const auto failure = [](const std::function<void()>& read) {
        try {
            read();
        } catch (const ESQLiteException& error) {
            return error.Message();
        }
        return QString();
    };
    QCOMPARE(failure([&] { rows->FieldAsString(0); }), QStringLiteral("Table is at End of File"));
    QCOMPARE(failure([&] { rows->FieldIndex(u"card"); }), QStringLiteral("Field not found in dataset: card"));
    // "where 0" gives an empty result, and FieldIndex on it throws a message different from the
    // one for a missing name in a non-empty result.
    auto empty = db.GetTable("select * from t where 0");
    QVERIFY(empty->Eof());
    QCOMPARE(failure([&] { empty->FieldIndex(u"city"); }),
             QStringLiteral("Field city Not found. Empty dataset"));
}

void TestSegmentStore::cellTextByColumnClass_data()
{
    QTest::addColumn<QString>("declared");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("text");
    // As expected here, upper-case INTEGER renders text '0012' as 12 and 'abc' as 0, while
    // lower-case "integer" keeps 'abc'; REAL and DOUBLE go through FloatToStr, so 2.50 gives 2.5;
    // BLOB bytes are decoded as UTF-8; NULL gives an empty string.
    QTest::newRow("integer column") << "INTEGER"
                                    << "1380013"
                                    << "1380013";
    QTest::newRow("integer column, text value") << "INTEGER"
                                                << "'0012'"
                                                << "12";
    QTest::newRow("real column") << "REAL"
                                 << "2.50"
                                 << "2.5";
    QTest::newRow("real column, whole value") << "DOUBLE"
                                              << "1380013"
                                              << "1380013";
    QTest::newRow("text column") << "text"
                                 << "'0012'"
                                 << "0012";
    QTest::newRow("integer column, word") << "INTEGER"
                                          << "'abc'"
                                          << "0";
    QTest::newRow("lower-case integer is text") << "integer"
                                                << "'abc'"
                                                << "abc";
    QTest::newRow("blob column") << "BLOB"
                                 << "x'e5b9bf'"
                                 << "广";
    QTest::newRow("no type, integer value") << ""
                                            << "42"
                                            << "42";
    QTest::newRow("no type, real value") << ""
                                         << "1e20"
                                         << "1E20";
    QTest::newRow("null") << "INTEGER"
                          << "NULL"
                          << "";
}

void TestSegmentStore::cellTextByColumnClass()
{
    QFETCH(QString, declared);
    QFETCH(QString, value);
    QFETCH(QString, text);
    TSQLiteDatabase db(TDataManager::StorePath("t.db"), TDataManager::StoreKeyLength());
    // The type and value are pasted into the SQL text, so rows give SQL literals: quotes for text
    // and x'..' for a blob.
    db.ExecSQL("create table t (v " + declared + ")");
    db.ExecSQL("insert into t values (" + value + ")");
    auto rows = db.GetTable("select v from t");
    QCOMPARE(rows->FieldAsString(0), text);
}

void TestSegmentStore::floatText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // Fixed notation is used while the integer part has at most 15 digits and the value is not
    // below 0.0001; otherwise it is E notation with no plus sign or leading exponent zeros. So
    // 1e15, with 16 integer digits, gives "1E15", and 123456789012345678 rounds to 15 significant
    // digits, "1.23456789012346E17".
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("whole") << 100.0 << "100";
    QTest::newRow("fraction") << -2.5 << "-2.5";
    QTest::newRow("15 digits") << 1.0 / 3 << "0.333333333333333";
    QTest::newRow("15 integer digits") << 999999999999999.0 << "999999999999999";
    QTest::newRow("16 integer digits") << 1e15 << "1E15";
    QTest::newRow("large") << 1e20 << "1E20";
    QTest::newRow("large, rounded") << 123456789012345678.0 << "1.23456789012346E17";
    QTest::newRow("small, fixed") << 0.0001 << "0.0001";
    QTest::newRow("smaller") << 0.00001 << "1E-5";
    QTest::newRow("small mantissa") << -1.5e-7 << "-1.5E-7";
}

void TestSegmentStore::floatText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(FloatToStr(value), text);
}

// Fields are written "kind|name|value": t text, i integer, d double.
void TestSegmentStore::composedStatements_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("conditions");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("statement");
    const QStringList none;
    // Rows show that names are trimmed and blank names dropped (the "  " field vanishes), values
    // are kept as given, insert ignores conditions, duplicate names are not merged, the last
    // non-blank SetCondition wins and is trimmed, and an empty table name composes nothing.
    QTest::newRow("insert, values bound") << QStringList{"t|name|O'Brien's", "i|n|-5"} << none << "insert"
                                          << "t"
                                          << "insert into t (name,n) values (?,?)";
    QTest::newRow("insert, names trimmed, values kept")
        << QStringList{"t|  |x", "t| city | 广州 ", "d|v|1e20", "d|w|0.25"} << none << "insert"
        << "t"
        << "insert into t (city,v,w) values (?,?,?)";
    QTest::newRow("insert ignores the condition") << QStringList{"t|a|x"} << QStringList{"a='y'"} << "insert"
                                                  << "t"
                                                  << "insert into t (a) values (?)";
    QTest::newRow("same name twice") << QStringList{"t|a|x", "i|a|2"} << none << "insert"
                                     << "t"
                                     << "insert into t (a,a) values (?,?)";
    QTest::newRow("update with condition")
        << QStringList{"t|a|x", "i|b|2"} << QStringList{" number = '1' "} << "update"
        << "t"
        << "update t set a=?,b=? where number = '1'";
    QTest::newRow("update without condition") << QStringList{"t|a|"} << none << "update"
                                              << "t"
                                              << "update t set a=?";
    QTest::newRow("blank condition keeps the earlier one") << none << QStringList{"a=1", "  ", ""} << "delete"
                                                           << "t"
                                                           << "delete from t where a=1";
    QTest::newRow("later condition replaces") << none << QStringList{"a=1", "b=2"} << "delete"
                                              << "t"
                                              << "delete from t where b=2";
    QTest::newRow("delete all") << none << none << "delete"
                                << "t"
                                << "delete from t";
    QTest::newRow("insert, empty table name") << QStringList{"t|a|x"} << none << "insert"
                                              << ""
                                              << "before";
    QTest::newRow("update, empty table name") << QStringList{"t|a|x"} << none << "update"
                                              << ""
                                              << "before";
    QTest::newRow("delete, empty table name") << none << none << "delete"
                                              << ""
                                              << "before";
}

void TestSegmentStore::composedStatements()
{
    QFETCH(QStringList, fields);
    QFETCH(QStringList, conditions);
    QFETCH(QString, operation);
    QFETCH(QString, table);
    QFETCH(QString, statement);
    auto store = OpenStore(TDataManager::StoreKeyLength());
    // The sentinel shows whether a call composed a statement at all.
    store->SqlCmd = "before";
    for (const QString& field : fields) {
        // parts[0] picks the AddField overload: t passes the text, i a qint32 and anything else a
        // double.
        const QStringList parts = field.split('|');
        if (parts[0] == "t")
            store->AddField(parts[1], parts[2]);
        else if (parts[0] == "i")
            store->AddField(parts[1], qint32(parts[2].toInt()));
        else
            store->AddField(parts[1], parts[2].toDouble());
    }
    for (const QString& condition : conditions)
        store->SetCondition(condition);
    // Table t does not exist in the fresh store, so every operation fails, yet SqlCmd must still
    // hold the composed text.
    if (operation == "insert")
        QVERIFY(!store->InsertTable(table)); // no such table: the failure is only reported as false
    else if (operation == "update")
        QVERIFY(!store->UpdateTable(table));
    else
        QVERIFY(!store->DeleteTable(table));
    QCOMPARE(store->SqlCmd, statement);
}

void TestSegmentStore::resetAndPlainQuery()
{
    auto store = OpenStore(TDataManager::StoreKeyLength());
    // With an empty SqlCmd there is nothing to run, so GetTable returns null instead of throwing.
    QVERIFY(!store->GetTable()); // nothing to run
    QVERIFY(store->ExecSql("create table t (a text, n integer)"));
    store->AddField("a", QStringLiteral("x'y"));
    store->AddField("n", 7);
    // The condition is ignored by the insert, as composedStatements shows.
    store->SetCondition("n=7");
    QVERIFY(store->InsertTable("t"));
    // A failed ExecSql returns false and leaves its statement in SqlCmd.
    QVERIFY(!store->ExecSql("insert into nowhere values (1)"));
    QCOMPARE(store->SqlCmd, QStringLiteral("insert into nowhere values (1)"));

    // ReSet clears SqlCmd, the condition and the added fields.
    store->ReSet();
    QCOMPARE(store->SqlCmd, QString());
    QCOMPARE(store->Condition(), QString());
    QVERIFY(store->DeleteTable("nowhere") == false);
    QCOMPARE(store->SqlCmd, QStringLiteral("delete from nowhere")); // no condition, no fields left
    store->ReSet();
    // With no fields left the insert composes empty lists, and its result is not checked.
    store->InsertTable("t");
    QCOMPARE(store->SqlCmd, QStringLiteral("insert into t () values ()"));

    store->SqlCmd = "select a, n from t";
    auto rows = store->GetTable();
    // Only the first insert added a row; "x'y" comes back intact because its value was bound, not
    // pasted.
    QCOMPARE(rows->Count(), 1);
    QCOMPARE(rows->FieldAsString(0), QStringLiteral("x'y"));
    QCOMPARE(rows->FieldAsString(1), QStringLiteral("7"));
}

void TestSegmentStore::outsideTextsStayValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("quotes") << QStringLiteral("O'Brien's \"file\".xlsx");
    QTest::newRow("statement end") << QStringLiteral("x'); drop table t; --");
    QTest::newRow("condition escape") << QStringLiteral("1' or '1'='1");
    // The length 5 is passed explicitly so both NUL characters are kept rather than ending the
    // string.
    QTest::newRow("NUL inside") << QString::fromUtf16(u"前\0后'\0", 5);
    // 1 << 20 quote characters followed by one more character test a value of about a million
    // characters.
    QTest::newRow("very long") << QString(1 << 20, QLatin1Char('\'')) + QStringLiteral("尾");
    QTest::newRow("empty") << QString();
}

// Texts from files and users go in as values and come back as they were; they never change a statement.
void TestSegmentStore::outsideTextsStayValues()
{
    QFETCH(QString, text);
    auto store = OpenStore(TDataManager::StoreKeyLength());
    QVERIFY(store->ExecSql("create table t (k text, v text)"));
    QVERIFY(store->ExecSql("insert into t values ('other', 'kept')"));

    // The insert stores v as text + "!", and the update must match this row through the bound key
    // and set v back to text, leaving the "other" row untouched.
    store->AddField("k", text);
    store->AddField("v", text + "!");
    QVERIFY2(store->InsertTable("t"), qPrintable(store->LastError()));
    store->ReSet();
    store->AddField("v", text);
    // The values listed are bound to the condition's ? places rather than pasted into it.
    store->SetCondition("k = ?", {text});
    QVERIFY2(store->UpdateTable("t"), qPrintable(store->LastError()));

    store->ReSet();
    store->SqlCmd = "select k, v from t order by rowid";
    auto rows = store->GetTable();
    QCOMPARE(rows->Count(), 2);
    QCOMPARE(rows->FieldAsString(0), QStringLiteral("other"));
    QCOMPARE(rows->FieldAsString(1), QStringLiteral("kept"));
    rows->Next();
    QCOMPARE(rows->FieldAsString(0), text);
    QCOMPARE(rows->FieldAsString(1), text);

    // A paged read and a delete by the same outside key touch its row alone.
    store->SetCondition("k = ?", {text});
    qint32 sum = -1;
    // sum receives the number of rows matching the condition, here 1; the condition and its bound
    // value are still in place.
    auto page = store->GetTable("v", "t", "k", "k", false, 10, 1, sum);
    QVERIFY(page);
    QCOMPARE(sum, 1);
    QCOMPARE(page->FieldAsString(0), text);
    // The delete reuses the same condition, so only the row keyed by text goes.
    QVERIFY(store->DeleteTable("t"));
    store->ReSet();
    store->SqlCmd = "select k from t";
    rows = store->GetTable();
    QCOMPARE(rows->Count(), 1);
    QCOMPARE(rows->FieldAsString(0), QStringLiteral("other"));
}

void TestSegmentStore::namesThatAreNotNamesAreRefused()
{
    auto store = OpenStore(TDataManager::StoreKeyLength());
    QVERIFY(store->ExecSql("create table t (a text)"));
    store->SqlCmd = "before";
    store->AddField("a", QStringLiteral("x"));
    // A table name that is not a plain name is refused: false is returned, LastError quotes the
    // name, and SqlCmd stays "before".
    QVERIFY(!store->InsertTable("t; drop table t"));
    QVERIFY(store->LastError().contains("t; drop table t"));
    QCOMPARE(store->SqlCmd, QStringLiteral("before"));
    // A field name carrying SQL makes insert and update refuse too, and "t where 1" is refused as
    // a table name for delete.
    store->AddField("a) values ('y'); --", QStringLiteral("x"));
    QVERIFY(!store->InsertTable("t"));
    QVERIFY(!store->UpdateTable("t"));
    QVERIFY(!store->DeleteTable("t where 1"));
    // A statement whose values do not match its places runs nothing.
    QVERIFY(!store->ExecSql("insert into t values (?)", {}));
    store->SqlCmd = "select count(*) from t";
    // A count of 0 shows none of the refused calls inserted anything and the table still exists.
    QCOMPARE(store->GetTable()->FieldAsString(0), QStringLiteral("0"));
}

void TestSegmentStore::pagedRead_data()
{
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<int>("pageNo");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("sum");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    // The limit offset is (pageNo - 1) * pageSize: page 3 of 50 gives 100, returning the last 20
    // of 120 rows from "1300100"; with the condition, 20 rows match, so sum is 20 and page 2 of 10
    // starts at offset 10, "1300110".
    QTest::newRow("page 1") << 50 << 1 << false << ""
                            << "select * from tbl_mob order by number limit 0,50" << 120 << 50 << "1300000";
    QTest::newRow("page 3") << 50 << 3 << false << ""
                            << "select * from tbl_mob order by number limit 100,50" << 120 << 20 << "1300100";
    QTest::newRow("descending") << 50 << 1 << true << ""
                                << "select * from tbl_mob order by number desc limit 0,50" << 120 << 50
                                << "1300119";
    QTest::newRow("condition")
        << 10 << 2 << false << "number >= '1300100'"
        << "select * from tbl_mob where number >= '1300100' order by number limit 10,10" << 20 << 10
        << "1300110";
}

void TestSegmentStore::pagedRead()
{
    QFETCH(int, pageSize);
    QFETCH(int, pageNo);
    QFETCH(bool, descending);
    QFETCH(QString, condition);
    QFETCH(QString, statement);
    QFETCH(int, sum);
    QFETCH(int, count);
    QFETCH(QString, first);
    auto store = OpenStore(TDataManager::StoreKeyLength());
    QVERIFY(store->ExecSql("create table tbl_mob (province text, number text)"));
    // One transaction around the 120 inserts; ReSet inside the loop keeps each insert to its two
    // fields.
    QVERIFY(store->ExecSql("begin"));
    for (int i = 0; i < 120; ++i) {
        store->ReSet();
        store->AddField("province", QStringLiteral("北京"));
        store->AddField("number", QString::number(1300000 + i));
        QVERIFY(store->InsertTable("tbl_mob"));
    }
    QVERIFY(store->ExecSql("commit"));
    store->ReSet();
    // An empty condition adds no where clause, as the first three rows expect.
    store->SetCondition(condition);

    qint32 sumPage = -1;
    auto rows = store->GetTable("*", "tbl_mob", "number", "number", descending, pageSize, pageNo, sumPage);
    QVERIFY(rows);
    QCOMPARE(store->SqlCmd, statement);
    QCOMPARE(sumPage, sum);
    QCOMPARE(rows->Count(), count);
    QCOMPARE(rows->FieldAsString(rows->FieldIndex(u"number")), first);

    sumPage = -1;
    // A missing table gives a null result and sets sumPage to 0 rather than leaving it at -1.
    QVERIFY(!store->GetTable("*", "missing", "number", "number", false, 50, 1, sumPage));
    QCOMPARE(sumPage, 0);
}

QTEST_GUILESS_MAIN(TestSegmentStore)
#include "tst_segmentstore.moc"

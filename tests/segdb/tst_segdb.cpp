/*
 * Tests the segment database code: place-name splitting, the readers for BSON geo and carrier
 * data, mobile-area text and phone.dat files, and the segdb command-line tool run as a child
 * process. The helpers build BSON and phone.dat inputs in memory, and WriteFile puts them in the
 * temporary directory that init makes fresh before each test. Segdb runs the built binary with an
 * optional store key and extra environment, and returns its exit code and merged output. StoreRows
 * reads the resulting store back through TDataManager, so each test can check both what segdb
 * printed and what it stored, including that a refused import leaves the earlier contents
 * untouched.
 */
#include "AreaNames.h"
#include "SegmentSources.h"

#include "engine/NumberRules.h"
#include "engine/TDataManager.h"
#include "engine/TFileList.h"
#include "engine/TSegmentCache.h"
#include "jobs/TLoadMob.h"
#include "jobs/TSearchData.h"
#include "engine/WorkerRun.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

// A BSON document of string values.
QByteArray Bson(const QList<std::pair<QByteArray, QString>>& pairs)
{
    // Each element is the type byte 0x02 (string), the key and a zero, an int32 length, then the
    // UTF-8 text and its zero.
    QByteArray body;
    for (const auto& [key, value] : pairs) {
        const QByteArray text = value.toUtf8();
        body += '\x02' + key + '\0';
        body += QByteArray(4, '\0');
        // The length counts the text plus its terminating zero and goes into the four placeholder
        // bytes just appended. For example, "x" gives 2.
        qToLittleEndian<qint32>(qint32(text.size() + 1), body.data() + body.size() - 4);
        body += text + '\0';
    }
    // The leading int32 is the total size, counting itself, the elements and the closing zero. For
    // {"138","x"}: the element is 1+4+4+2 = 11 bytes, so the total is 4+11+1 = 16.
    QByteArray document(4, '\0');
    document += body + '\0';
    qToLittleEndian<qint32>(qint32(document.size()), document.data());
    return document;
}

// A phone.dat file: records "province|city|zip|code", then index entries (segment, record, card type).
struct IndexEntry {
    qint32 segment;
    // The tests use -1 to build index entries that point at no record, which the importer must
    // report or refuse.
    int record; // position in `records`, or -1 for an offset past the records
    // Written as one raw byte. The tests use values the importer maps to a carrier and values it
    // does not know.
    qint8 type;
};

QByteArray PhoneDat(const QStringList& records, const QList<IndexEntry>& index, const QByteArray& tail = {})
{
    // Header: four fixed bytes, then a 4-byte little-endian offset of the index. The offset is
    // patched in once the records are written.
    QByteArray data("2312");
    data += QByteArray(4, '\0');
    QList<qint32> offsets;
    for (const QString& record : records) {
        // Each record's start is remembered so that an index entry can refer to it by position.
        offsets << qint32(data.size());
        data += record.toUtf8() + '\0';
    }
    // The index starts right after the last record. With records "a" and "bc" it starts at 8+2+3 =
    // 13.
    qToLittleEndian<qint32>(qint32(data.size()), data.data() + 4);
    for (const IndexEntry& entry : index) {
        char bytes[9];
        qToLittleEndian<qint32>(entry.segment, bytes);
        // An entry with record -1 gets an offset 1000 bytes beyond everything written so far, so
        // it lands on no record.
        qToLittleEndian<qint32>(entry.record < 0 ? qint32(data.size() + 1000) : offsets[entry.record],
                                bytes + 4);
        // Each index entry is 9 bytes: segment, record offset, type. This is the unit that the "5
        // of its 9 bytes" refusal counts.
        bytes[8] = char(entry.type);
        data.append(bytes, 9);
    }
    return data + tail;
}

} // namespace

class TestSegdb : public QObject {
    Q_OBJECT
private slots:
    void init();
    void placeNames_data();
    void placeNames();
    void geoAndCarrierSegments();
    void damagedBsonIsRefused();
    void carriersFollowTheFetchedPlan();
    void mobileAreaData();
    void importCsv();
    void importedCarriersAgree();
    void importPhoneDat();
    void importIntoPackagedInstall();
    void importRefusals_data();
    void importRefusals();

private:
    // Runs segdb with the arguments; returns its exit code, output in `out`.
    int Segdb(const QStringList& arguments, QString& out, const QByteArray& storeKey = {},
              const QProcessEnvironment& extra = {});
    QString WriteFile(const QString& name, const QByteArray& data);
    // "number province city card" rows of the store, in number order.
    QStringList StoreRows(const QString& path);

    // Replaced in init, so each test starts with an empty directory. Dropping the old one deletes
    // the previous test's files.
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestSegdb::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

int TestSegdb::Segdb(const QStringList& arguments, QString& out, const QByteArray& storeKey,
                     const QProcessEnvironment& extra)
{
    QProcess segdb;
    // Merged channels let the tests search for a message whether segdb wrote it to standard output
    // or standard error.
    segdb.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without a key the child keeps whatever key the test's own environment holds. importRefusals
    // passes a different key to check the refusal.
    if (!storeKey.isEmpty())
        environment.insert("VORKA_STORE_KEY", QString::fromUtf8(storeKey));
    // Inserted last, so the extra variables override the system ones, such as XDG_DATA_HOME in the
    // packaged-install test.
    environment.insert(extra);
    segdb.setProcessEnvironment(environment);
    segdb.start(QStringLiteral(VORKA_BIN_DIR) + "/segdb", arguments);
    // -1 marks a run that did not finish within 60 s. It never equals the 0 or 1 the tests expect,
    // and `out` keeps its old text.
    if (!segdb.waitForFinished(60000))
        return -1;
    out = QString::fromUtf8(segdb.readAll());
    return segdb.exitCode();
}

QString TestSegdb::WriteFile(const QString& name, const QByteArray& data)
{
    const QString path = dir_->filePath(name);
    QFile file(path);
    // An empty path signals failure. Callers hand it straight to segdb, so a failed write shows up
    // as a failed command or a failed size check.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return QString();
    return path;
}

QStringList TestSegdb::StoreRows(const QString& path)
{
    auto store = TDataManager::OpenFile(path, TDataManager::StoreKeyLength());
    // Sorting by number, then rowid, gives a fixed order even if a number occurred twice, so
    // QStringList comparisons are stable.
    store->SqlCmd = "select number, province, city, card from tbl_mob order by number, rowid";
    QStringList rows;
    for (auto table = store->GetTable(); !table->Eof(); table->Next())
        rows << QStringList{table->FieldAsString(0), table->FieldAsString(1), table->FieldAsString(2),
                            table->FieldAsString(3)}
                    .join(' ');
    return rows;
}

void TestSegdb::placeNames_data()
{
    // Each row maps a raw place text to the short "province city" names: suffixes go, a
    // municipality repeats as its city, an old city name maps to its current one, and of several
    // cities the first is kept.
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("names");
    QTest::newRow("province and city") << "山东省济南市"
                                       << "山东 济南";
    QTest::newRow("municipality") << "北京市"
                                  << "北京 北京";
    QTest::newRow("municipality, short") << "天津"
                                         << "天津 天津";
    QTest::newRow("same name twice") << "吉林省吉林市"
                                     << "吉林 吉林";
    QTest::newRow("region without suffix") << "广西南宁市"
                                           << "广西 南宁";
    QTest::newRow("autonomous prefecture") << "新疆伊犁哈萨克自治州"
                                           << "新疆 伊犁";
    QTest::newRow("prefecture of two peoples") << "青海省海西蒙古族藏族自治州"
                                               << "青海 海西";
    QTest::newRow("league") << "内蒙古锡林郭勒盟"
                            << "内蒙古 锡林郭勒";
    QTest::newRow("forest district") << "湖北省神农架林区"
                                     << "湖北 神农架";
    QTest::newRow("prefecture area") << "黑龙江省大兴安岭地区"
                                     << "黑龙江 大兴安岭";
    QTest::newRow("old city name") << "湖北省襄樊市"
                                   << "湖北 襄阳";
    QTest::newRow("several cities") << "辽宁省沈阳市、铁岭市、抚顺市"
                                    << "辽宁 沈阳";
    QTest::newRow("full region name") << "宁夏回族自治区银川市"
                                      << "宁夏 银川";
}

void TestSegdb::placeNames()
{
    QFETCH(QString, place);
    QFETCH(QString, names);
    // SplitPlace returns the short province and city names; the test joins them with a space to
    // compare against `names`.
    const auto [province, city] = AreaNames::SplitPlace(place);
    QCOMPARE(province + ' ' + city, names);
    // Already short names stay as they are.
    const auto [again, againCity] = AreaNames::Normalize(province, city);
    QCOMPARE(again + ' ' + againCity, names);
}

void TestSegdb::geoAndCarrierSegments()
{
    // Keys have different lengths: the two-digit "10" yields no segment, while the six-digit
    // "138001" spreads over the ten seven-digit segments 1380010 to 1380019.
    const QByteArray geo = Bson({{"10", "北京市"},
                                 {"138001", "北京市"},
                                 {"1380015", "河北省廊坊市"},
                                 {"1700000", "广东省广州市"},
                                 {"1349000", "上海市"}});
    // For 1700000 both "17" and "1700" match, and the expected row takes the longer key's carrier,
    // 中国电信.
    const QByteArray carrier = Bson({{"138", "中国移动"}, {"1700", "中国电信"}, {"17", "虚拟"}});
    const TSegmentMap segments = SegmentSources::ReadGeoCarrier(geo, carrier);
    QStringList rows;
    for (const auto& [number, record] : segments)
        rows << QStringList{record.number, record.province, record.city, record.card}.join(' ');
    QStringList expected;
    // The expected rows are 1380010 to 1380019 from the six-digit key, except 1380015, which its
    // own seven-digit entry gives another place.
    for (int digit = 0; digit < 10; ++digit) {
        expected << (digit == 5 ? QString("1380015 河北 廊坊 中国移动")
                                : QStringLiteral("138001%1 北京 北京 中国移动").arg(digit));
    }
    // 1349000 sorts before the 138 segments, so it is put at the front. It has no carrier key, so
    // its card stays empty.
    expected.insert(0, "1349000 上海 上海 "); // no carrier known: left to the older source
    expected << "1700000 广东 广州 中国电信";
    QCOMPARE(rows, expected);
}

void TestSegdb::damagedBsonIsRefused()
{
    QByteArray cut = Bson({{"138", "中国移动"}});
    // Dropping the last three bytes loses the closing zero, so the declared size no longer matches
    // the bytes.
    cut.chop(3);
    QVERIFY_THROWS_EXCEPTION(ESourceError, SegmentSources::ReadBsonStrings(cut));
    QByteArray wrongType = Bson({{"138", "x"}});
    // Byte 4 is the first element's type byte, right after the 4-byte size. 0x10 is BSON's int32
    // type, not a string.
    wrongType[4] = '\x10';
    QVERIFY_THROWS_EXCEPTION(ESourceError, SegmentSources::ReadBsonStrings(wrongType));
}

// The lookup's carriers agree with the carrier data that set-up fetches, for every prefix of mobile
// numbers: a prefix's own entry, else the two-digit entry that covers it, else its four-digit entries,
// else none (其他). 170 and 171 belong to virtual operators and are left to 其他 on purpose.
void TestSegdb::carriersFollowTheFetchedPlan()
{
    QProcess where;
    where.start("bash", {"-c", "source \"$1\" && printf %s \"$SEGMENT_CARRIER_DATA\"", "bash",
                         QStringLiteral(VORKA_SOURCE_DIR "/scripts/segment-sources.sh")});
    QVERIFY(where.waitForFinished(10000));
    QFile file(QString::fromUtf8(where.readAllStandardOutput()));
    if (!file.open(QIODevice::ReadOnly))
        QSKIP("the carrier data is not fetched; scripts/setup fetches it");
    QHash<QString, QString> carrierOf;
    for (const auto& [prefix, carrier] : SegmentSources::ReadBsonStrings(file.readAll()))
        carrierOf.insert(QString::fromLatin1(prefix), QString(carrier).remove(QStringLiteral("中国")));
    for (int prefix = 130; prefix <= 199; ++prefix) {
        const QString digits = QString::number(prefix);
        if (digits == "170" || digits == "171")
            continue;
        // A prefix the data splits into four-digit entries of one carrier (134x) is that carrier's.
        QSet<QString> ofItsEntries;
        for (int digit = 0; digit < 10; ++digit) {
            if (carrierOf.contains(digits + QChar(u'0' + digit)))
                ofItsEntries.insert(carrierOf.value(digits + QChar(u'0' + digit)));
        }
        // Four-digit entries that all name one carrier decide the prefix. Mixed carriers, or no
        // entries at all, give 其他.
        const QString split = ofItsEntries.size() == 1 ? *ofItsEntries.begin() : QStringLiteral("其他");
        // Lookup order: the prefix's own entry, else its two-digit entry, else the result from its
        // four-digit entries.
        const QString expected = carrierOf.value(digits, carrierOf.value(digits.left(2), split));
        // Any eleven-digit number in the prefix serves; "12345678" completes the three digits.
        QCOMPARE(NumberRules::CarrierOf(digits + "12345678"), expected);
    }
}

void TestSegdb::mobileAreaData()
{
    const QByteArray text = "type\n1,中国联通\n3,中国移动\n----------\narea\n1,山东 济南\nbj,北京 北京\n"
                            "----------\nnumber-138\n\nbj,3\n1,1\nzz,1\n----------\nnumber-145\n1,3\n";
    // Starts at -1 so the comparison below shows that the reader sets the count.
    int unreadable = -1;
    const TSegmentMap segments = SegmentSources::ReadMobileAreaData(text, unreadable);
    QStringList rows;
    for (const auto& [number, record] : segments)
        rows << QStringList{record.number, record.province, record.city, record.card}.join(' ');
    QCOMPARE(rows, QStringList({"1380001 北京 北京 中国移动", "1380002 山东 济南 中国联通",
                                "1450000 山东 济南 中国移动"}));
    QCOMPARE(unreadable, 1); // the unknown area code "zz"
}

void TestSegdb::importCsv()
{
    const QString store = dir_->filePath("Data/hddata.db");
    const QString csv = WriteFile("segments.csv", "\xEF\xBB\xBFnumber,province,city,card\n"
                                                  "1380013,北京市,北京市,中国移动\r\n"
                                                  "1390000,\"广东省\",\"广州市\",\"移动 \"\"全球通\"\"\"\n"
                                                  "\n"
                                                  "139000,广东,广州,中国移动\n"
                                                  "1390001,广东,广州\n"
                                                  "1390002,\xff\xfe,广州,中国移动\n"
                                                  "1390003,,广州,中国移动\n");
    QString out;
    QCOMPARE(Segdb({"import", csv, "--store", store}, out), 0);
    QVERIFY2(out.contains("2 segments, 4 bad lines"), qPrintable(out));
    // Line numbers count from the file's first line, header included, so the blank line still
    // takes number 4.
    for (const char* line : {"line 5:", "line 6:", "line 7:", "line 8:"})
        QVERIFY2(out.contains(line), qPrintable(out));
    QCOMPARE(StoreRows(store),
             QStringList({"1380013 北京 北京 中国移动", "1390000 广东 广州 移动 \"全球通\""}));

    // A second import refreshes its segments and keeps the others.
    const QString update =
        WriteFile("update.csv", "1390000,广东,深圳,中国移动\n1500000,浙江,杭州,中国移动\n");
    QCOMPARE(Segdb({"import", update, "--store", store}, out), 0);
    QCOMPARE(StoreRows(store), QStringList({"1380013 北京 北京 中国移动", "1390000 广东 深圳 中国移动",
                                            "1500000 浙江 杭州 中国移动"}));
    // After the update the store holds three rows, one per segment.
    QCOMPARE(Segdb({"info", store}, out), 0);
    QCOMPARE(out, QStringLiteral("rows: 3\nsegments: 3\n"));
    QCOMPARE(Segdb({"segments", store}, out), 0);
    QCOMPARE(out, QStringLiteral("1380013\n1390000\n1500000\n"));

    // The import left the derived copy of the store as it is now: the first load reads no SQL.
    const auto opened = TDataManager::OpenFile(store, TDataManager::StoreKeyLength());
    QByteArray flat;
    QVERIFY(TSegmentCache(store, opened->AppliedKey()).Read(flat));
}

void TestSegdb::importIntoPackagedInstall()
{
    // A program folder with a shipped store, then the package's marker: the store is the package's.
    const QString shipped = dir_->filePath("app/Data/hddata.db");
    QString out;
    const QString first = WriteFile("first.csv", "1380013,北京,北京,中国移动\n1390000,广东,广州,中国移动\n");
    // The first import names the store explicitly and runs before the marker exists, so it only
    // creates the shipped store.
    QCOMPARE(Segdb({"import", first, "--store", shipped}, out), 0);
    // WriteFile returns the path only when the write succeeded, so a non-empty path shows the
    // empty marker exists.
    QVERIFY(WriteFile("app/vorka-packaged", "").size() > 0);
    QProcessEnvironment packaged;
    // With the program folder and the data home set, the user store is expected under data/vorka
    // in the temporary directory.
    packaged.insert("VORKA_APP_DIR", dir_->filePath("app"));
    packaged.insert("XDG_DATA_HOME", dir_->filePath("data"));

    // Without --store the import goes into the user's store, made from the shipped one; the shipped one
    // stays as it was.
    const QString update = WriteFile("update.csv", "1390000,广东,深圳,中国移动\n");
    QCOMPARE(Segdb({"import", update}, out, {}, packaged), 0);
    const QString user = dir_->filePath("data/vorka/hddata.db");
    QVERIFY2(out.contains("into " + user), qPrintable(out));
    QCOMPARE(StoreRows(user), QStringList({"1380013 北京 北京 中国移动", "1390000 广东 深圳 中国移动"}));
    QCOMPARE(StoreRows(shipped), QStringList({"1380013 北京 北京 中国移动", "1390000 广东 广州 中国移动"}));

    // The next import refreshes the user's store, not the shipped one.
    const QString more = WriteFile("more.csv", "1500000,浙江,杭州,中国移动\n");
    QCOMPARE(Segdb({"import", more}, out, {}, packaged), 0);
    // Three rows: the two copied from the shipped store plus 1500000. The shipped store keeps its
    // two.
    QCOMPARE(StoreRows(user).size(), 3);
    QCOMPARE(StoreRows(shipped).size(), 2);
    // The help text names the default store, which in a packaged install is the user's store.
    QCOMPARE(Segdb({"--help"}, out, {}, packaged), 0);
    QVERIFY2(out.contains("The default store is " + user), qPrintable(out));
}

// Current segment data names each segment's carrier in its card type. Imported, it gives the carrier of
// the prefixes that neither the fixed lists nor the numbering plan know, so the lookup's carriers agree
// with the data (at least 99 % on a sample; on this one, all).
void TestSegdb::importedCarriersAgree()
{
    // Prefixes such as 146, 148, 162, 165 and 192, and 170 split among three carriers, whose
    // carrier only the imported card type can tell.
    const QList<QStringList> segments{
        {"1460000", "中国移动"}, {"1480000", "中国移动"}, {"1490000", "中国电信"}, {"1620000", "中国电信"},
        {"1650000", "中国移动"}, {"1700000", "中国电信"}, {"1700500", "中国移动"}, {"1709000", "中国联通"},
        {"1710000", "中国联通"}, {"1380013", "中国移动"}, {"1990000", "中国电信"}, {"1920000", "中国广电"},
    };
    QByteArray csv = "number,province,city,card\n";
    for (const QStringList& segment : segments)
        csv += (segment[0] + ",广东,广州," + segment[1] + "\n").toUtf8();
    const QString store = dir_->filePath("Data/hddata.db");
    QString out;
    QCOMPARE(Segdb({"import", WriteFile("current.csv", csv), "--store", store}, out), 0);

    auto data = TDataManager::OpenFile(store, TDataManager::StoreKeyLength());
    std::unique_ptr<TSegmentTable> loaded;
    // TLoadMob loads the store's segments on a worker. WaitUntilDone blocks until it is done and
    // hands over the table through the callback.
    WorkerRun::WaitUntilDone<TLoadMob>(new TLoadMob(data.get()),
                                       [&loaded](TLoadMob* done) { loaded = done->TakeTable(); });
    const TSegmentTable& table = *loaded;
    QCOMPARE(table.Count(), int(segments.size()));
    TRecordData file;
    file.SLData = QStringList{"手机"};
    for (const QStringList& segment : segments)
        file.SLData << segment[0] + "1234";
    // TSearchData looks up each number in the loaded table and fills file.objdata with one entry
    // per number.
    RunWorker(file, [&](TProgressPoster progress, TRecordData data) {
        return new TSearchData(progress, std::move(data), &table);
    });
    QCOMPARE(file.objdata->Count(), int(segments.size()));
    int agreeing = 0;
    for (const QStringList& segment : segments) {
        const QString carrier = file.objdata->GetValues(segment[0] + "1234")->YYS;
        // YYS holds the carrier without "中国", so the prefix is added back before comparing.
        if (segment[1] == "中国" + carrier)
            ++agreeing;
        else
            qWarning("%s: %s, the data says %s", qPrintable(segment[0]), qPrintable(carrier),
                     qPrintable(segment[1]));
    }
    // This is ≥ 99 % in integers. With 12 segments it needs agreeing*100 ≥ 1188, so all 12 must
    // agree.
    QVERIFY(agreeing * 100 >= 99 * segments.size());
}

void TestSegdb::importPhoneDat()
{
    const QString store = dir_->filePath("hddata.db");
    // Three records and seven index entries: three good, four bad. The comments give why each bad
    // entry fails.
    const QByteArray data = PhoneDat({"北京|北京|100000|010", "广东|广州|510000|020", "broken record"},
                                     {{1380013, 0, 1},
                                      {1860000, 1, 2},
                                      {1700000, 1, 4},
                                      {138001, 0, 1},    // six digits
                                      {1890000, 1, 9},   // unknown card type
                                      {1890001, -1, 3},  // record past the end
                                      {1890002, 2, 3}}); // not province|city|zip|code
    const QString path = WriteFile("phone.dat", data);
    QString out;
    QCOMPARE(Segdb({"import", path, "--store", store}, out), 0);
    QVERIFY2(out.contains("(phone.dat): 3 segments, 4 bad lines"), qPrintable(out));
    QVERIFY2(out.contains("segment 138001") && out.contains("unknown card type 9") &&
                 out.contains("segment 1890001") && out.contains("segment 1890002"),
             qPrintable(out));
    // Card types 1, 2 and 4 become 中国移动, 中国联通 and 中国电信虚拟运营商. The rows come back in number order,
    // not in index order.
    QCOMPARE(StoreRows(store),
             QStringList({"1380013 北京 北京 中国移动", "1700000 广东 广州 中国电信虚拟运营商",
                          "1860000 广东 广州 中国联通"}));
}

void TestSegdb::importRefusals_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("otherKey");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing usable") << QByteArray("a,b\nc\n") << QByteArray() << "nothing to import";
    // Binary files of a layout segdb does not read are refused as such, not listed line by line.
    QByteArray binary;
    // 500 repeated 8-byte lines containing zero bytes, so the file cannot pass as CSV text.
    for (int line = 0; line < 500; ++line)
        binary += QByteArray("\x01\x00\xC8\xE7\xB1\xB1\x00\n", 8);
    QTest::newRow("binary of another layout")
        << binary << QByteArray() << "has a binary layout that segdb does not know";
    // Both index entries point past the data, so the file has the phone.dat header but no index
    // segdb can read.
    QTest::newRow("phone.dat header, another index")
        << PhoneDat({"北京|北京|100000|010"}, {{1380013, -1, 1}, {1380014, -1, 1}}) << QByteArray()
        << "has a binary layout that segdb does not know";
    // This row passes a key different from the one the first import used (none), so the existing
    // store must be refused.
    QTest::newRow("store of another key")
        << QByteArray("1380013,北京,北京,中国移动\n") << QByteArray("other key")
        << "made with another key than the one set (VORKA_STORE_KEY)";
    const QByteArray dat = PhoneDat({"北京|北京|100000|010"}, {{1380013, 0, 1}, {1390000, 0, 1}});
    // Cutting 4 bytes leaves the second 9-byte entry with 5 bytes.
    QTest::newRow("phone.dat cut off in its index")
        << dat.left(dat.size() - 4) << QByteArray() << "its last index entry has 5 of its 9 bytes";
    QByteArray header = dat;
    // Byte 4 is the low byte of the index offset. The true offset is 8+25 = 33 in a 51-byte file;
    // 0x7f = 127 lies past the end.
    header[4] = '\x7f'; // the index offset points past the end
    QTest::newRow("phone.dat with a damaged header")
        << header << QByteArray() << "or is a damaged phone.dat file";
    QTest::newRow("CSV holding a zero byte")
        << QByteArray("1380013,北") + '\0' + QByteArray("京,北京,中国移动\n") << QByteArray()
        << "line 1: holds a zero byte or another control character";
}

void TestSegdb::importRefusals()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, otherKey);
    QFETCH(QString, message);
    const QString store = dir_->filePath("hddata.db");
    QString out;
    // A first good import makes the store that the refused import must leave as it was.
    QCOMPARE(Segdb({"import", WriteFile("first.csv", "1500000,浙江,杭州,中国移动\n"), "--store", store}, out),
             0);
    // Every refusal exits with 1.
    QCOMPARE(Segdb({"import", WriteFile("next.csv", content), "--store", store}, out, otherKey), 1);
    QVERIFY2(out.contains(message), qPrintable(out));
    // A binary layout is reported once as a whole, with no per-line "bad" report.
    if (message.contains("binary layout"))
        QVERIFY2(!out.contains("bad "), qPrintable(out));
    QCOMPARE(StoreRows(store), QStringList({"1500000 浙江 杭州 中国移动"}));
}

QTEST_GUILESS_MAIN(TestSegdb)
#include "tst_segdb.moc"

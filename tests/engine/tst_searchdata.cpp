/*
 * Tests for the lookup job TSearchData and the NumberRules it leans on: which cell of a row is the
 * number column, which carrier a number gets, where the four result cells land in each row, what
 * progress is posted and how a stopped run reports itself. Each lookup runs against a small
 * three-segment table through RunToOutcome, which hands back the progress it saw, whether the run
 * finished and its error text. The last test checks two paths against each other. Rows cut down by
 * NumberOnlyRows and looked up without kept results must yield the same number cells, keys and
 * resolved count as the full rows looked up with kept results.
 */
#include "SmallSegmentTable.h"
#include "WorkerRun.h"

#include "engine/NumberCells.h"
#include "engine/NumberOnlyRows.h"
#include "engine/NumberRules.h"
#include "engine/RowCells.h"
#include "engine/TNumberResults.h"
#include "jobs/TSearchData.h"
#include "engine/TFileList.h"

#include <QtTest>

#include <memory>
#include <vector>

namespace {

// A few segments, enough for every carrier and the result cells.
class SmallSegments : public SmallSegmentTable {
public:
    // Each entry is a seven-digit segment with its province, city and card type; 1380013 resolves
    // the 138 numbers used throughout, 1780000 and 1760000 the 178 and 176 ones, and every 139
    // number stays unknown.
    SmallSegments()
        : SmallSegmentTable({{"1380013", "广东", "广州", "全球通"},
                             {"1780000", "北京", "北京", "移动卡"},
                             {"1760000", "上海", "上海", "联通卡"}})
    {
    }
};

// Returns the whole Outcome, failures included; stopAtStart goes on to RunToOutcome, and keep set
// to false makes the lookup keep no results, after which the last test expects objdata to stay
// null.
Outcome RunLookUp(TRecordData& file, const TSegmentTable& segments, bool stopAtStart = false,
                  bool keep = true)
{
    return RunToOutcome(
        file,
        [&](TProgressPoster progress, TRecordData data) {
            auto* lookup = new TSearchData(progress, std::move(data), &segments);
            lookup->SetKeepResults(keep);
            return lookup;
        },
        stopAtStart);
}

// Runs the lookup and checks that it tells it went through every row.
Progress LookUp(TRecordData& file, const TSegmentTable& segments, bool keep = true)
{
    const Outcome outcome = RunLookUp(file, segments, false, keep);
    // Any failure or error text aborts the whole test binary, so callers of LookUp only check
    // rows, results and progress.
    if (!outcome.ok || !outcome.error.isEmpty())
        qFatal("the lookup failed: %s", qPrintable(outcome.error));
    return outcome.seen;
}

// Builds a header plus dataRows rows, each holding a 139 number made of the row index padded to
// eight digits (row 5 gives 13900000005). None of these resolve against SmallSegments. Row
// shortRow holds a single cell instead and so has no number cell; pass -1 for none.
QStringList NumberRows(int dataRows, int shortRow)
{
    QStringList rows{"姓名\t手机"};
    for (int i = 1; i <= dataRows; ++i)
        rows.append(i == shortRow ? QStringLiteral("无号码")
                                  : QStringLiteral("客户\t139%1").arg(i, 8, 10, QLatin1Char('0')));
    return rows;
}

} // namespace

class TestSearchData : public QObject {
    Q_OBJECT
private slots:
    void numberColumn_data();
    void numberColumn();
    void carrier_data();
    void carrier();
    void rowOneDecidesTheColumn_data();
    void rowOneDecidesTheColumn();
    void resultCells_data();
    void resultCells();
    void sameNumberInThreeRows();
    void manyRowsOfMixedShapes();
    void progress_data();
    void progress();
    void stopIsTold();
    void withoutGridAgreesWithKeptResults_data();
    void withoutGridAgreesWithKeptResults();
};

// column: as people write numbers; strictColumn: under the strict rule, 11 plain digits only.
void TestSearchData::numberColumn_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("strictColumn");
    QTest::newRow("plain") << "张三\t13800138000" << 1 << 1;
    // Blanks around the cell are trimmed before either rule looks at it, so they do not make the
    // number count as written.
    QTest::newRow("spaces around are trimmed") << "张三\t  13800138000 " << 1 << 1;
    QTest::newRow("hyphens") << "张三\t138-0013-8000" << 1 << -1;
    QTest::newRow("blanks inside") << "张三\t138 0013 8000" << 1 << -1;
    QTest::newRow("country code") << "张三\t+8613800138000" << 1 << -1;
    QTest::newRow("letter") << "张三\t1380013800O" << -1 << -1;
    QTest::newRow("ten digits") << "张三\t1380013800" << -1 << -1;
    QTest::newRow("full-width digits") << QStringLiteral("张三\t１３８００１３８０００") << 1 << -1;
    // An ideographic space survives trimming, so the strict rule rejects the cell while the rule
    // for written forms still reads the number.
    QTest::newRow("ideographic space") << QStringLiteral("张三\t\u300013800138000") << 1 << -1;
    // Cells count from 0 and the first match wins, so 13900139000 in cell 4 is never chosen.
    QTest::newRow("first qualifying cell wins") << "a\tb\t13800138000\tc\t13900139000" << 2 << 2;
    // Read as written, the hyphenated number in cell 1 comes first and wins; the strict rule skips
    // it and takes the plain cell 2.
    QTest::newRow("a written number left of a plain one") << "a\t139-0013-9000\t13800138000" << 1 << 2;
    QTest::newRow("empty row") << "" << -1 << -1;
}

void TestSearchData::numberColumn()
{
    QFETCH(QString, row);
    QFETCH(int, column);
    QFETCH(int, strictColumn);
    QList<QStringView> cells;
    RowCells::Split(row, cells);
    QCOMPARE(NumberRules::FindNumberColumn(cells, false), column);
    QCOMPARE(NumberRules::FindNumberColumn(cells, true), strictColumn);
}

void TestSearchData::carrier_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("carrier");
    QTest::addColumn<QString>("card"); // the segment's card type
    QTest::newRow("178") << "17812345678"
                         << "移动" << QString();
    QTest::newRow("154") << "15412345678"
                         << "移动" << QString();
    QTest::newRow("134") << "13412345678"
                         << "移动" << QString();
    QTest::newRow("176") << "17612345678"
                         << "联通" << QString();
    QTest::newRow("130") << "13012345678"
                         << "联通" << QString();
    QTest::newRow("177") << "17712345678"
                         << "电信" << QString();
    QTest::newRow("189") << "18912345678"
                         << "电信" << QString();
    QTest::newRow("170") << "17012345678"
                         << "其他" << QString();
    // Prefixes the lists predate take today's plan; virtual operators' and unallocated ones stay 其他.
    QTest::newRow("199") << "19912345678"
                         << "电信" << QString();
    QTest::newRow("166") << "16612345678"
                         << "联通" << QString();
    QTest::newRow("173") << "17312345678"
                         << "电信" << QString();
    QTest::newRow("172") << "17212345678"
                         << "移动" << QString();
    QTest::newRow("192") << "19212345678"
                         << "广电" << QString();
    QTest::newRow("171") << "17112345678"
                         << "其他" << QString();
    QTest::newRow("162") << "16212345678"
                         << "其他" << QString();
    // A prefix that is not digits matches no list and no plan, so it falls through to 其他.
    QTest::newRow("not digits") << "abc12345678"
                                << "其他" << QString();
    // Where lists and plan name none, the segment's card type may; they win where they do.
    QTest::newRow("170 of a 联通 reseller") << "17012345678"
                                            << "联通"
                                            << "中国联通虚拟运营商";
    QTest::newRow("162 of 电信") << "16212345678"
                                 << "电信"
                                 << "中国电信";
    QTest::newRow("146 of 移动") << "14612345678"
                                 << "移动"
                                 << "移动物联网卡";
    // A card naming two carriers settles nothing, so 171 stays 其他.
    QTest::newRow("card of two carriers") << "17112345678"
                                          << "其他"
                                          << "移动/联通";
    // 全球通 names no carrier, so 165 stays 其他.
    QTest::newRow("card of none") << "16512345678"
                                  << "其他"
                                  << "全球通";
    QTest::newRow("the list wins over the card") << "13812345678"
                                                 << "移动"
                                                 << "中国电信";
    QTest::newRow("the plan wins over the card") << "19212345678"
                                                 << "广电"
                                                 << "中国移动";
}

void TestSearchData::carrier()
{
    QFETCH(QString, number);
    QFETCH(QString, carrier);
    QFETCH(QString, card);
    QCOMPARE(NumberRules::CarrierOf(number, card), carrier);
}

void TestSearchData::rowOneDecidesTheColumn_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("iMobCol");
    QTest::addColumn<int>("results");
    // Row 1's first number is cell 2 once trimmed, so iMobCol is 3, counted from 1. Both rows
    // resolve in that column, 13800138000 and 17600002222, while the numbers in their cell 4 add
    // no results.
    QTest::newRow("third column of two candidates")
        << QStringList{"h", "a\tb\t 13800138000\tc\t17800001111", "a\tb\t17600002222\tc\t13800138000"} << 3
        << 2;
    // 138-0013-800 has only ten digits, so row 1 names no column and iMobCol is 0. Row 2 is then
    // not looked up, even though it holds a plain number.
    QTest::newRow("no column in row 1, numbers later")
        << QStringList{"h", "张三\t138-0013-800", "李四\t13800138000"} << 0 << 0;
}

void TestSearchData::rowOneDecidesTheColumn()
{
    QFETCH(QStringList, rows);
    QFETCH(int, iMobCol);
    QFETCH(int, results);
    SmallSegments segments;
    TRecordData file;
    file.SLData = rows;
    const Progress seen = LookUp(file, segments.table);
    QCOMPARE(file.iMobCol, iMobCol);
    // objdata is created even when nothing resolves.
    QVERIFY(file.objdata);
    QCOMPARE(file.objdata->Count(), results);
    // With no results every row, header included, comes back exactly as given.
    if (results == 0)
        QCOMPARE(file.SLData, rows);
    // Two reports, one marked 1 and one marked 3, each carrying the full list size with the header
    // counted.
    QCOMPARE(seen, (Progress{{1, rows.size()}, {3, rows.size()}}));
}

void TestSearchData::resultCells_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("mob");
    QTest::addColumn<bool>("strict"); // the record's number rule
    const QString found = "\t广东\t广州\t移动\t全球通";
    // Row 1 places the four result cells at 6 to 9; a row of ten cells reaches cell 9, so the
    // results replace its last four.
    QTest::newRow("10 cells: cells 6 to 9 overwritten")
        << "乙\t13800138000\t2\t3\t4\t5\t6\t7\t8\t9"
        << "乙\t13800138000\t2\t3\t4\t5" + found << "13800138000" << false;
    // Nine cells stop short of cell 9, so the results go after the existing text and cells 6 to 8
    // are kept.
    QTest::newRow("9 cells: appended")
        << "乙\t13800138000\t2\t3\t4\t5\t6\t7\t8"
        << "乙\t13800138000\t2\t3\t4\t5\t6\t7\t8" + found << "13800138000" << false;
    QTest::newRow("6 cells: appended") << "乙\t13800138000\t2\t3\t4\t5"
                                       << "乙\t13800138000\t2\t3\t4\t5" + found << "13800138000" << false;
    // Trailing tabs stay as written and the results follow them, while the blanks around the
    // number are trimmed away from the key.
    QTest::newRow("appended after trailing tabs")
        << "乙\t 13800138000 \t\t"
        << "乙\t 13800138000 \t\t" + found << "13800138000" << false;
    QTest::newRow("line breaks become tabs when rebuilt")
        << "乙\t13800138000\r\n2\t3\t4\t5\t6\t7\t8\t9"
        << "乙\t13800138000\t2\t3\t4\t5" + found << "13800138000" << false;
    // Under the strict rule only the first seven characters, 1380013, must match a segment, and
    // the key is the whole cell. Read as written, 1380013xyz is not eleven digits and stays
    // unresolved.
    QTest::newRow("strict: only the segment counts") << "乙\t1380013xyz"
                                                     << "乙\t1380013xyz" + found << "1380013xyz" << true;
    QTest::newRow("as written: the whole number counts") << "乙\t1380013xyz"
                                                         << "乙\t1380013xyz"
                                                         << "" << false;
    QTest::newRow("as written: the cell stays, the key is the number")
        << "乙\t+86 138-0013-8000\t2"
        << "乙\t+86 138-0013-8000\t2" + found << "13800138000" << false;
    QTest::newRow("unknown segment") << "乙\t13900000000\t2"
                                     << "乙\t13900000000\t2"
                                     << "" << false;
    // A row with no cell at iMobCol is left as it is and adds no result.
    QTest::newRow("row ends before the number") << "乙"
                                                << "乙"
                                                << "" << false;
    QTest::newRow("empty number cell") << "乙\t\t2"
                                       << "乙\t\t2"
                                       << "" << false;
}

void TestSearchData::resultCells()
{
    QFETCH(QString, row);
    QFETCH(QString, result);
    QFETCH(QString, mob);
    QFETCH(bool, strict);
    SmallSegments segments;
    TRecordData file;
    file.bStrictNumbers = strict;
    // Row 1: last filled cell 5 (a cell of one space counts), its segment is unknown.
    const QString first = "甲\t13900000000\tb\tc\td\t \t";
    file.SLData = QStringList{"表头", first, row};
    LookUp(file, segments.table);
    // Row 1 is unchanged too, because its segment 1390000 is not in the table.
    QCOMPARE(file.SLData, (QStringList{"表头", first, result}));
    QCOMPARE(file.objdata->Count(), mob.isEmpty() ? 0 : 1);
    if (!mob.isEmpty()) {
        const TGetData* data = file.objdata->GetValues(mob);
        QVERIFY(data);
        QCOMPARE(data->mob, mob);
        QCOMPARE(QStringList({data->pro, data->city, data->YYS, data->card}),
                 QStringList({"广东", "广州", "移动", "全球通"}));
    }
}

void TestSearchData::sameNumberInThreeRows()
{
    SmallSegments segments;
    TRecordData file;
    // The blanks around two of the copies are trimmed, so all three rows give the key 17600001234.
    file.SLData = QStringList{"h", "a\t17600001234", "b\t 17600001234", "c\t17600001234 "};
    LookUp(file, segments.table);
    // Repeated numbers are not merged: each row adds its own entry under the same key.
    QCOMPARE(file.objdata->Count(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(file.objdata->Keys(i), QStringLiteral("17600001234"));
        QCOMPARE(file.objdata->Values(i)->YYS, QStringLiteral("联通"));
        QVERIFY(file.SLData[i + 1].endsWith("\t上海\t上海\t联通\t联通卡"));
    }
    // Each entry holds its own result object rather than sharing one for the repeated key.
    QVERIFY(file.objdata->Values(0) != file.objdata->Values(1));
    QVERIFY(file.objdata->Values(1) != file.objdata->Values(2));
}

// Rows of every shape in a long run, each checked against the rule applied to it alone: results over
// cells or after the text, unknown segments, short rows, repeated numbers.
void TestSearchData::manyRowsOfMixedShapes()
{
    SmallSegments segments;
    const QString found = "\t广东\t广州\t移动\t全球通";
    QStringList rows{"表头", "甲\t13900000000\tb"}; // results go after cell 2
    QStringList expected = rows;
    int results = 0;
    // i % 5 picks the shape: 30 overwritten, 30 appended, 30 unknown and 60 without a number cell,
    // so 60 results. Numbers repeat every 40 rows; for example, i = 41 gives 13800130001.
    for (int i = 0; i < 150; ++i) {
        const QString number = QStringLiteral("1380013%1").arg(i % 40, 4, 10, QLatin1Char('0'));
        switch (i % 5) {
        case 0: // long enough to be overwritten
            rows.append(QStringLiteral("乙%1\t%2\tb\tc\td\te\tf\tg").arg(i).arg(number));
            // Eight cells reach cell 6, the last result cell, so cells 3 to 6 are replaced and g,
            // cell 7, is kept.
            expected.append(QStringLiteral("乙%1\t%2\tb").arg(i).arg(number) + found + "\tg");
            ++results;
            break;
        case 1: // results appended
            rows.append(QStringLiteral("丙%1\t %2").arg(i).arg(number));
            expected.append(rows.last() + found);
            ++results;
            break;
        case 2: // unknown segment
            // 1390000 followed by the index, for example 13900000002 for i = 2, lies outside the
            // table.
            rows.append(QStringLiteral("丁%1\t1390000%2").arg(i).arg(i, 4, 10, QLatin1Char('0')));
            expected.append(rows.last());
            break;
        default: // no number cell
            // A single cell, so the row ends before iMobCol.
            rows.append(QStringLiteral("戊%1").arg(i));
            expected.append(rows.last());
        }
    }
    TRecordData file;
    file.SLData = rows;
    LookUp(file, segments.table);
    QCOMPARE(file.SLData, expected);
    QCOMPARE(file.objdata->Count(), results);
    // Every key, repeated ones included, maps to a result whose mob equals it.
    for (int i = 0; i < file.objdata->Count(); ++i)
        QCOMPARE(file.objdata->GetValues(file.objdata->Keys(i))->mob, file.objdata->Keys(i));
}

void TestSearchData::progress_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<Progress>("expected");
    QTest::newRow("empty list") << QStringList{} << Progress{{1, 0}, {3, 0}};
    QTest::newRow("header only") << QStringList{"姓名\t手机"} << Progress{{1, 1}, {3, 1}};
    QTest::newRow("150 data rows") << NumberRows(150, -1) << Progress{{1, 151}, {3, 151}};
    // 450 data rows add reports marked 2 at 200 and 400. There are none below 200, so 150 rows get
    // none.
    QTest::newRow("450 data rows") << NumberRows(450, -1) << Progress{{1, 451}, {2, 200}, {2, 400}, {3, 451}};
    // When row 200 has no number cell, the report at 200 is missing while the one at 400 stays.
    QTest::newRow("row 200 without number cell")
        << NumberRows(450, 200) << Progress{{1, 451}, {2, 400}, {3, 451}};
}

void TestSearchData::progress()
{
    QFETCH(QStringList, rows);
    QFETCH(Progress, expected);
    SmallSegments segments;
    TRecordData file;
    file.SLData = rows;
    // Set beforehand, so the check below shows whether the lookup wrote the column.
    file.iMobCol = 7; // a header-only list leaves it as it was
    QCOMPARE(LookUp(file, segments.table), expected);
    // With any data row the column is cell 1, so iMobCol becomes 2.
    QCOMPARE(file.iMobCol, rows.size() < 2 ? 7 : 2);
}

// A lookup asked to stop keeps the rows it handled and tells that it did not reach the end.
void TestSearchData::stopIsTold()
{
    SmallSegments segments;
    TRecordData file;
    file.SLData = {"姓名\t手机"};
    // 300000 rows, all in segment 1380013, since i % 10000 is padded to four digits.
    for (int i = 0; i < 300000; ++i)
        file.SLData.append(QStringLiteral("客户\t1380013%1").arg(i % 10000, 4, 10, QLatin1Char('0')));
    const auto [seen, ok, error] = RunLookUp(file, segments.table, true);
    // Every number resolves: fewer results mean the lookup stopped early, and then it must say so.
    QCOMPARE(ok, file.objdata->Count() == 300000);
    QCOMPARE(error, ok ? QString() : QStringLiteral("the lookup was stopped"));
    // Stopped or not, no row is dropped from the list.
    QCOMPARE(file.SLData.size(), 300001);
}

void TestSearchData::withoutGridAgreesWithKeptResults_data()
{
    QTest::addColumn<QString>("first"); // row 1, which decides the number column
    QTest::addColumn<QString>("row");   // each other data row, three times over
    QTest::addColumn<bool>("strict");   // the record's number rule
    // Row 1's number is in cell 2, so iMobCol is 3 in every case except the last.
    const QString first = "甲\t\t13900000000\tb";
    QTest::newRow("number and cells after") << first << "乙\t\t13800138000\t2\t3" << false;
    QTest::newRow("number alone, spaces around") << first << "乙\t x \t 17600001234 " << false;
    QTest::newRow("number as written") << first << "乙\t\t+86 176-0000-1234\t2" << false;
    QTest::newRow("twelve digits") << first << "乙\t\t138001380001" << false;
    QTest::newRow("strict: twelve digits") << first << "乙\t\t138001380001" << true;
    QTest::newRow("strict: only the segment known") << first << "乙\t\t1380013xyz\t2" << true;
    QTest::newRow("strict: number as written") << first << "乙\t\t+86 176-0000-1234\t2" << true;
    QTest::newRow("unknown segment") << first << "乙\t\t13900000000" << false;
    QTest::newRow("row ends before the number") << first << "乙\t2" << false;
    QTest::newRow("empty number cell, cells after") << first << "乙\t\t\t3" << false;
    // CR LF ends cells just as a tab does, so the number still lands in cell 2: 乙, an empty cell,
    // 17800001111, then 2.
    QTest::newRow("line break ends cells") << first << "乙\r\n\t17800001111\r\n2" << false;
    // 139-0000-000 has only ten digits, so row 1 names no column and nothing is looked up.
    QTest::newRow("no number column in row 1") << "甲\t\t139-0000-000"
                                               << "乙\t\t13800138000" << false;
}

// Where no grid shows the rows, they keep only their number cells and the lookup keeps no results.
// Every later step must still see the same number cells and the same results.
void TestSearchData::withoutGridAgreesWithKeptResults()
{
    QFETCH(QString, first);
    QFETCH(QString, row);
    QFETCH(bool, strict);
    SmallSegments segments;
    // The header, row 1 and three copies of the row, so repeated keys are covered too.
    const QStringList rows{"表头", first, row, row, row};
    TRecordData kept;
    kept.bStrictNumbers = strict;
    kept.SLData = rows;
    LookUp(kept, segments.table);
    TRecordData counted;
    counted.bStrictNumbers = strict;
    counted.SLData = rows;
    // Cuts the rows down to their number cells; the check after it shows the header and row 1 are
    // left whole.
    NumberOnlyRows::Keep(counted);
    QCOMPARE(counted.SLData.mid(0, 2), rows.mid(0, 2));
    // keep is false: the lookup only counts resolved rows into iResolvedRows, and objdata stays
    // null.
    LookUp(counted, segments.table, false);
    QVERIFY(!counted.objdata);
    QCOMPARE(counted.iMobCol, kept.iMobCol);
    QCOMPARE(counted.iResolvedRows, qsizetype(kept.objdata->Count()));
    QCOMPARE(kept.iResolvedRows, qsizetype(kept.objdata->Count()));
    // Without a number column, neither Keep nor the lookup changes any row.
    if (kept.iMobCol <= 0) {
        QCOMPARE(counted.SLData, rows);
        return;
    }

    // Each number cell's index, key and whether it resolves, with the result from each side.
    using Cells = QList<QStringList>;
    // fromLookup answers from the kept results; fromTable answers from the segment table alone,
    // which is all the counted side has.
    const TNumberResults fromLookup(kept.objdata.get(), &segments.table);
    const TNumberResults fromTable(nullptr, &segments.table);
    // Lists each number cell that ForEach reports as its index and key, followed by mob, province,
    // city, carrier and card when Find resolves it.
    const auto numberCells = [&](const QStringList& list, const TNumberResults& results) {
        Cells cells;
        NumberCells::ForEach(
            list, 0, kept.iMobCol - 1, strict, [](const NumberRules::TNumberCell&) {},
            [&](qsizetype index, const NumberRules::TNumberCell& cell) {
                TGetData made;
                const TGetData* data = results.Find(cell, made);
                cells.append({QString::number(index), cell.key.toString()});
                if (data)
                    cells.last() << data->mob << data->pro << data->city << data->YYS << data->card;
            });
        return cells;
    };
    const Cells cells = numberCells(rows, fromLookup);
    // The cut-down rows must name the same cells, with the same keys and results, as the full
    // ones.
    QCOMPARE(numberCells(counted.SLData, fromTable), cells);
    qsizetype resolved = 0;
    for (const QStringList& cell : cells)
        resolved += cell.size() > 2 ? 1 : 0;
    QCOMPARE(resolved, kept.iResolvedRows);
}

QTEST_GUILESS_MAIN(TestSearchData)
#include "tst_searchdata.moc"

/*
 * Checks how TExportPlan turns a looked-up record into sheet changes: which rows get the four
 * result texts and which rows are deleted as repeats. The decisions cases build a record by hand,
 * with results in objdata and one objFilter entry per removed row, and compare the planned rows.
 * findingsPlanAsTheRowsDo instead runs the TSearchData and TFilterMob workers through RunToOutcome
 * against a small segment table. It checks that a plan given the recorded rowFindings through
 * SetRowFindings makes the same writes, deletions and progress as one that rereads the rows, and
 * that TNumberTally counts alike either way.
 */
#include "SmallSegmentTable.h"
#include "engine/NumberRules.h"
#include "engine/RowCells.h"
#include "engine/TFileList.h"
#include "engine/TNumberTally.h"
#include "engine/WorkerRun.h"
#include "jobs/TFilterMob.h"
#include "jobs/TSearchData.h"
#include "sheets/TExportPlan.h"

#include <QtTest>

#include <memory>
#include <vector>

namespace {

// A record looked up and filtered: every number in `resolved` has a result, every entry of `removed`
// stands for one row the duplicate filter took out.
void Fill(TRecordData& record, const QStringList& resolved, const QStringList& removed)
{
    // Results are keyed by the number as listed. decisions expects the written texts as 省number,
    // 市, 移动, 卡, so the last two values change places between this construction and the sheet.
    record.objdata = std::make_unique<TCnHashTableSmall<TGetData>>();
    for (const QString& number : resolved) {
        auto* data = new TGetData{number, "省" + number, "市", "卡", "移动"};
        record.objdata->Add(number, data);
    }
    // The filter table is created only when some row was removed, and Removed reads a missing one
    // as empty. A number removed twice is added twice, as A is in the first decisions case.
    if (!removed.isEmpty()) {
        record.objFilter = std::make_unique<TCnHashTableSmall<TNoValue>>();
        for (const QString& number : removed)
            record.objFilter->Add(number, nullptr);
    }
}

// A header row, then one row per number in column 2, so the first number sits on sheet row 2.
QStringList Rows(std::initializer_list<const char*> numbers)
{
    QStringList rows{"姓名\t手机"};
    for (const char* number : numbers)
        rows << QStringLiteral("x\t%1").arg(QString::fromUtf8(number));
    return rows;
}

// Each of these falls in one of the first three segments below by its first seven digits.
const char* const A = "13800138000";
const char* const B = "13900139000";
const char* const C = "13700137000";

// The segments of A, B and C, and one whose carrier only its card names.
class Segments : public SmallSegmentTable {
public:
    Segments()
        : SmallSegmentTable({{"1380013", "广东", "广州", "全球通"},
                             {"1390013", "北京", "北京", "神州行"},
                             {"1370013", "上海", "上海", "动感地带"},
                             {"1700000", "浙江", "杭州", "中国联通虚拟运营商"}})
    {
    }
};

// How repeated numbers are removed: not at all, by the filter's own pass over the rows, or by the lookup
// judging them in its pass and the filter taking its judgement (where nothing shows the rows).
enum class Dedupe { None, Filter, InLookup };

// The record as vorka-batch leaves it: looked up without results, repeats removed when asked, each step
// recording its findings row by row.
void LookUpAndFilter(TRecordData& record, const TSegmentTable& segments, Dedupe dedupe)
{
    // The lookup keeps no results but records what it finds row by row; it judges repeats itself
    // only for InLookup.
    const Outcome lookup = RunToOutcome(record, [&](TProgressPoster progress, TRecordData data) {
        auto* worker = new TSearchData(progress, std::move(data), &segments);
        worker->SetKeepResults(false);
        worker->SetRecordRows(true);
        worker->SetJudgeRepeats(dedupe == Dedupe::InLookup);
        return worker;
    });
    // QVERIFY2 returns from this helper only, so the calling test keeps running.
    QVERIFY2(lookup.ok, qPrintable(lookup.error));
    if (dedupe == Dedupe::None)
        return;
    // Runs for both Filter and InLookup, after the lookup and on the record the lookup left.
    const Outcome filter = RunToOutcome(record, [](TProgressPoster progress, TRecordData data) {
        auto* worker = new TFilterMob(progress, std::move(data));
        worker->SetRecordRows(true);
        return worker;
    });
    QVERIFY2(filter.ok, qPrintable(filter.error));
}

// The filter's keys in index order, or an empty list when there is no filter table.
QStringList Removed(const TRecordData& record)
{
    QStringList numbers;
    for (int i = 0; record.objFilter && i < record.objFilter->Count(); ++i)
        numbers << record.objFilter->Keys(i);
    return numbers;
}

// Compared field by field, so a mismatch names the count that differs.
void CompareTallies(const TNumberTally& seen, const TNumberTally& expected)
{
    QCOMPARE(seen.iRows, expected.iRows);
    QCOMPARE(seen.iNumbers, expected.iNumbers);
    QCOMPARE(seen.iNormalised, expected.iNormalised);
    QCOMPARE(seen.iResolved, expected.iResolved);
    QCOMPARE(seen.iUnresolved, expected.iUnresolved);
    QCOMPARE(seen.iRemoved, expected.iRemoved);
    QCOMPARE(seen.Provinces, expected.Provinces);
    QCOMPARE(seen.Carriers, expected.Carriers);
}

// Row and texts as plain pairs, so two change sets can be compared and printed through QCOMPARE.
QList<QPair<qint32, QStringList>> Writes(const TSheetChanges& changes)
{
    QList<QPair<qint32, QStringList>> writes;
    for (const TRowValues& write : changes.writes)
        writes.append({write.row, write.texts});
    return writes;
}

} // namespace

class TestExportPlan : public QObject {
    Q_OBJECT
private slots:
    void decisions_data();
    void decisions();
    void placesValuesAfterLastColumnOnTheSheetRead();
    void progressCountsRowsAsShownAfterDeletions();
    void findingsPlanAsTheRowsDo_data();
    void findingsPlanAsTheRowsDo();
};

void TestExportPlan::decisions_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("iMobCol");
    QTest::addColumn<QStringList>("resolved");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QList<qint32>>("written");
    QTest::addColumn<QList<qint32>>("deleted");
    QTest::addColumn<bool>("strict"); // the record's number rule

    // Rows 2 to 9 hold A, B, C, A, B, C, C, A. Five removals (A twice, B once, C twice) delete
    // rows 5 to 9 and leave rows 2, 3 and 4 written.
    QTest::newRow("duplicates in rows 2, 5 and 9: the first stays")
        << Rows({A, B, C, A, B, C, C, A}) << 2 << QStringList{A, B, C} << QStringList{A, A, B, C, C}
        << QList<qint32>{2, 3, 4} << QList<qint32>{5, 6, 7, 8, 9} << false;
    // Rows B2, A3, A4, C5, A6, C7 with A removed twice: A4 and A6 go. C7 repeats C5, but C was
    // never removed, so it stays and is written like rows 2, 3 and 5.
    QTest::newRow("a number three times keeps its first row, rows below still get values")
        << Rows({B, A, A, C, A, C}) << 2 << QStringList{A, B, C} << QStringList{A, A}
        << QList<qint32>{2, 3, 5, 7} << QList<qint32>{4, 6} << false;
    QTest::newRow("repeats the filter never removed all stay")
        << Rows({A, A}) << 2 << QStringList{A} << QStringList{} << QList<qint32>{2, 3} << QList<qint32>{}
        << false;
    // A in row 2, empty number cells in rows 3 to 14, and B in row 15, which is still written.
    QTest::newRow("rows after 11 or more empty number cells are still visited")
        << Rows({A, "", "", "", "", "", "", "", "", "", "", "", "", B}) << 2 << QStringList{A, B}
        << QStringList{} << QList<qint32>{2, 15} << QList<qint32>{} << false;
    // With strict numbers, 1380013800A has a result and is written in row 2; the hyphenated cell
    // in row 3 gets nothing.
    QTest::newRow("strict: 11 characters that are not digits count when they have a result")
        << Rows({"1380013800A", "139-0013-90"}) << 2 << QStringList{"1380013800A"} << QStringList{}
        << QList<qint32>{2} << QList<qint32>{} << true;
    // Row 2 reads as A and is written, and row 3 reads as A again and takes the one removal. Row
    // 4, not strict, gets nothing though a result exists under its text. Row 5, with its leading
    // apostrophe, reads as B.
    QTest::newRow("numbers as written match their digits, the cells stay")
        << Rows({"+86 138 0013 8000", "138-0013-8000", "1380013800A", "'13900139000"}) << 2
        << QStringList{A, B, "1380013800A"} << QStringList{A} << QList<qint32>{2, 5} << QList<qint32>{3}
        << false;
    // Only the trimmed row 2 is written. The 10-digit cell gets nothing though it has a result, B
    // has none, and the 12-digit cell is another length.
    QTest::newRow("cells are trimmed, other lengths and unresolved numbers get nothing")
        << Rows({" 13800138000 ", "1380013800", B, "138001380001"}) << 2 << QStringList{A, "1380013800"}
        << QStringList{} << QList<qint32>{2} << QList<qint32>{} << false;
    // Row 2 has a single cell and no column 2, so only row 3 is written.
    QTest::newRow("a short row without the number cell is passed over")
        << QStringList{"h\th", "x", QStringLiteral("x\t") + A} << 2 << QStringList{A} << QStringList{}
        << QList<qint32>{3} << QList<qint32>{} << false;
    {
        // Enough removed numbers that a wrong shortcut past the filter would keep some of them.
        QStringList rows{"姓名\t手机"}, removed;
        QList<qint32> deleted;
        // Rows 2 to 3001 hold the listed numbers once, rows 3002 to 6001 hold them again, and row
        // 6002 holds B. Only B has a result, so only 6002 is written and the whole second pass is
        // deleted.
        for (int i = 0; i < 3000; ++i)
            removed << QStringLiteral("138%1").arg(i * 7919 % 100000000, 8, 10, QLatin1Char('0'));
        for (int pass = 0; pass < 2; ++pass)
            for (const QString& number : removed)
                rows << QStringLiteral("x\t") + number;
        rows << QStringLiteral("x\t") + B;
        for (qint32 row = 3002; row <= 6001; ++row)
            deleted << row;
        QTest::newRow("thousands of removed numbers: each second row goes, a number never removed stays")
            << rows << 2 << QStringList{B} << removed << QList<qint32>{6002} << deleted << false;
    }
    // No header here. Row 1 holds A and is written, row 2 holds A too and is also written, and
    // only row 3 goes for the single removal.
    QTest::newRow("a number in the header is no first row of the same number below")
        << QStringList{QStringLiteral("x\t") + A, QStringLiteral("x\t") + A, QStringLiteral("x\t") + A} << 2
        << QStringList{A} << QStringList{A} << QList<qint32>{1, 2} << QList<qint32>{3} << false;
    // iMobCol 0 means no number column, so there are no writes and no deletions though A has both
    // a result and a removal.
    QTest::newRow("no number column: nothing changes")
        << Rows({A, A}) << 0 << QStringList{A} << QStringList{A} << QList<qint32>{} << QList<qint32>{}
        << false;
}

void TestExportPlan::decisions()
{
    QFETCH(QStringList, rows);
    QFETCH(int, iMobCol);
    QFETCH(QStringList, resolved);
    QFETCH(QStringList, removed);
    QFETCH(QList<qint32>, written);
    QFETCH(QList<qint32>, deleted);
    QFETCH(bool, strict);

    TRecordData record;
    record.bStrictNumbers = strict;
    record.iMobCol = iMobCol;
    // iCol is the last column read, so the values start in column 3.
    record.iCol = 2;
    Fill(record, resolved, removed);
    const TExportPlan plan = TExportPlan::For(record);
    const TSheetChanges changes = plan.Make(rows);

    QList<qint32> writtenRows;
    // Each written row's texts are checked against the number read from that very row, trimmed and
    // read under the same strict rule. For example, a row holding +86 138 0013 8000 must get the
    // texts of A.
    for (const TRowValues& write : changes.writes) {
        writtenRows << write.row;
        const QStringList cells = RowCells::Split(rows[write.row - 1]);
        NumberRules::TNumberDigits digits;
        const QString number =
            NumberRules::ReadNumber(RowCells::Trim(cells[1]), strict, digits).key.toString();
        QCOMPARE(write.texts, (QStringList{"省" + number, "市", "移动", "卡"}));
    }
    QCOMPARE(writtenRows, written);
    QCOMPARE(QList<qint32>(changes.deletedRows.begin(), changes.deletedRows.end()), deleted);
    // A second export of the same record plans the same changes.
    QCOMPARE(plan.Make(rows).deletedRows, changes.deletedRows);
}

void TestExportPlan::placesValuesAfterLastColumnOnTheSheetRead()
{
    // Sheet page 3 with 5 columns read, so values go to sheet 3 from column 6. The single row
    // holds A in column 1 and is written.
    TRecordData record;
    record.SheetPage = 3;
    record.iCol = 5;
    record.iMobCol = 1;
    Fill(record, {A}, {});
    const TSheetChanges changes = TExportPlan::For(record).Make({A});
    QCOMPARE(changes.sheet, 3);
    QCOMPARE(changes.firstCol, 6);
    QCOMPARE(changes.writes.size(), size_t(1));
}

void TestExportPlan::progressCountsRowsAsShownAfterDeletions()
{
    // Row 3 repeats row 2 and goes, so disk rows 6 and 11 are shown as rows 5 and 10.
    TRecordData record;
    record.iMobCol = 2;
    // No results and one removal of A, so row 3 is deleted and nothing is written. The short row 8
    // still counts as a shown row.
    Fill(record, {}, {A});
    QStringList rows = Rows({A, A, B, B, B, B, "short", B, B, B, B, B});
    QList<qint32> reported;
    TExportPlan::For(record).Make(rows, [&](qint32 row) { reported << row; });
    QCOMPARE(reported, (QList<qint32>{5, 10}));
}

void TestExportPlan::findingsPlanAsTheRowsDo_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("strict");
    QTest::addColumn<bool>("dedupe");

    // The last two rows repeat a number in the 1700000 segment.
    const QStringList repeats = Rows({A, B, C, A, B, C, C, A, "17000001234", "17000001234"});
    QTest::newRow("repeats removed") << repeats << false << true;
    QTest::newRow("repeats kept") << repeats << false << false;
    const QStringList written =
        Rows({"+86 138 0013 8000", "138-0013-8000", "1380013800A", "'13900139000", " 13800138000 ",
              "1380013800", "138001380001", "", "13312345678", "13312345678", "abc", "abc", "1.39001390E10",
              "１３８００１３８０００", "１３９００１３９０００"});
    QTest::newRow("numbers as written") << written << false << true;
    // Puts a plain A in row 2, ahead of the written cells.
    QTest::newRow("strict") << QStringList{written.first(), QStringLiteral("x\t") + A} + written.sliced(1)
                            << true << true;
    QTest::newRow("short rows and empty cells") << QStringList{"h\th",
                                                               QStringLiteral("x\t") + A,
                                                               "x",
                                                               "x\t",
                                                               "x\t  ",
                                                               QStringLiteral("x\t") + A,
                                                               QStringLiteral("x\t ") + B + "\tz"}
                                                << false << true;
    QTest::newRow("a number in the header")
        << QStringList{QStringLiteral("x\t") + A, QStringLiteral("x\t") + A, QStringLiteral("x\t") + A,
                       QStringLiteral("x\t") + B}
        << false << true;
    {
        QStringList many{"姓名\t手机"};
        // The values are 1380013 followed by i*7 mod 3000, padded to four digits. That gives at
        // most 3000 distinct numbers over 4000 rows, so at least 1000 rows repeat an earlier
        // number.
        for (int i = 0; i < 4000; ++i)
            many << QStringLiteral("x\t1380013%1").arg(i * 7 % 3000, 4, 10, QLatin1Char('0'));
        QTest::newRow("thousands of rows, a third of them repeats") << many << false << true;
    }
}

// What the lookup and the filter recorded plans the same changes, and counts the same tally, as reading
// the rows again does; repeats the lookup judged are the very ones the filter's own pass removes.
void TestExportPlan::findingsPlanAsTheRowsDo()
{
    QFETCH(QStringList, rows);
    QFETCH(bool, strict);
    QFETCH(bool, dedupe);

    const Segments segments;
    TRecordData record;
    record.bStrictNumbers = strict;
    // iMobCol is left for the lookup to set; the fused record is later checked to get the same
    // value.
    record.iCol = 3;
    record.SLData = rows;
    LookUpAndFilter(record, segments.table, dedupe ? Dedupe::Filter : Dedupe::None);
    // Recording rows leaves rowFindings behind, and removedKnown must be true exactly when the
    // filter ran.
    QVERIFY(record.rowFindings);
    QCOMPARE(record.rowFindings->removedKnown, dedupe);

    TExportPlan plan = TExportPlan::For(record);
    // The lookup kept no results, so the plan resolves numbers through the segment table when it
    // rereads the rows.
    plan.SetSegments(&segments.table);
    QList<qint32> readProgress, mergedProgress;
    // The first plan comes from the rows alone, the second from the recorded findings. Writes,
    // deletions and progress must match.
    const TSheetChanges read = plan.Make(rows, [&](qint32 row) { readProgress << row; });
    plan.SetRowFindings(record.rowFindings.get());
    const TSheetChanges merged = plan.Make(rows, [&](qint32 row) { mergedProgress << row; });
    QCOMPARE(Writes(merged), Writes(read));
    QCOMPARE(merged.deletedRows, read.deletedRows);
    QCOMPARE(mergedProgress, readProgress);
    // Deletions occur exactly when repeats were removed, and every case writes at least one row.
    QCOMPARE(dedupe, !read.deletedRows.empty());
    QVERIFY(!read.writes.empty());

    // This tally is taken while the findings are present. It is compared below with the fused
    // record and with the record once its findings are dropped.
    const TNumberTally merging = TNumberTally::Of(record, &segments.table);
    if (dedupe) {
        // The lookup judges the repeats; the rows stay listed as read, and everything after sees the
        // filter's outcome all the same.
        TRecordData fused;
        fused.bStrictNumbers = strict;
        fused.iCol = 3;
        fused.SLData = rows;
        // Same rows, but the lookup judges the repeats and the filter takes that judgement.
        LookUpAndFilter(fused, segments.table, Dedupe::InLookup);
        QVERIFY(fused.rowFindings);
        QVERIFY(fused.rowFindings->removedKnown);
        QCOMPARE(fused.rowFindings->removed, record.rowFindings->removed);
        QCOMPARE(Removed(fused), Removed(record));
        // The fused record keeps its rows as read, yet RowsLeft matches the row count the filter's
        // own pass left in record.
        QCOMPARE(fused.SLData, rows);
        QCOMPARE(fused.RowsLeft(), record.SLData.size());
        QCOMPARE(fused.iMobCol, record.iMobCol);
        // Every number the filter's own pass removed must also be in the fused filter table.
        for (const QString& number : Removed(record))
            QVERIFY(fused.objFilter->Exists(number));
        TExportPlan fusedPlan = TExportPlan::For(fused);
        fusedPlan.SetSegments(&segments.table);
        fusedPlan.SetRowFindings(fused.rowFindings.get());
        QList<qint32> fusedProgress;
        const TSheetChanges fusedChanges = fusedPlan.Make(rows, [&](qint32 row) { fusedProgress << row; });
        QCOMPARE(Writes(fusedChanges), Writes(read));
        QCOMPARE(fusedChanges.deletedRows, read.deletedRows);
        QCOMPARE(fusedProgress, readProgress);
        CompareTallies(TNumberTally::Of(fused, &segments.table), merging);
    }
    // Without findings the tally is counted from the record alone, and it must equal the one
    // counted with them.
    record.rowFindings.reset();
    CompareTallies(merging, TNumberTally::Of(record, &segments.table));
}

QTEST_GUILESS_MAIN(TestExportPlan)
#include "tst_exportplan.moc"

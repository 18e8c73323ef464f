#include "WorkerRun.h"

#include "engine/RowCells.h"
#include "jobs/TFilterMob.h"
#include "engine/TFileList.h"

#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

namespace {

Outcome RunFilter(TRecordData& file, bool stopAtStart = false)
{
    return RunToOutcome(
        file,
        [](TProgressPoster progress, TRecordData data) { return new TFilterMob(progress, std::move(data)); },
        stopAtStart);
}

// Runs the filter and checks that it tells it went through every row.
Progress Filter(TRecordData& file)
{
    const Outcome outcome = RunFilter(file);
    if (!outcome.ok || !outcome.error.isEmpty())
        qFatal("the filter failed: %s", qPrintable(outcome.error));
    return outcome.seen;
}

QStringList FilterKeys(const TRecordData& file)
{
    QStringList keys;
    for (int i = 0; file.objFilter && i < file.objFilter->Count(); ++i)
        keys.append(file.objFilter->Keys(i));
    return keys;
}

// Header plus one row "客户N<TAB>number" per number.
QStringList Rows(const QStringList& numbers)
{
    QStringList rows{"姓名\t手机"};
    for (int i = 0; i < numbers.size(); ++i)
        rows.append(QStringLiteral("客户%1\t%2").arg(i + 1).arg(numbers[i]));
    return rows;
}

} // namespace

class TestFilterMob : public QObject {
    Q_OBJECT
private slots:
    void filter_data();
    void filter();
    void secondRunRemovesNothingMore();
    void removedNumbersAreFound();
    void progress_data();
    void progress();
    void sameAsDeletingInPlace();
    void stopKeepsEveryRowNotExamined();
};

void TestFilterMob::filter_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QList<int>>("kept"); // indices into rows
    QTest::addColumn<QStringList>("removedNumbers");
    QTest::addColumn<int>("iMobCol");
    QTest::addColumn<bool>("strict"); // the record's number rule
    const QString x = "13800000000";
    QTest::newRow("repeats in rows 2, 5 and 9")
        << Rows({"13800000001", x, "13800000003", "13800000004", x, "13800000006", "13800000007",
                 "13800000008", x})
        << QList<int>{0, 1, 2, 3, 4, 6, 7, 8} << QStringList{x, x} << 2 << false;
    QTest::newRow("spaces around make no difference")
        << Rows({" " + x, x + " ", "\v" + x}) << QList<int>{0, 1} << QStringList{x, x} << 2 << false;
    QTest::newRow("strict: different separators are different numbers")
        << Rows({x, "138-0000-0000", "138 0000 0000"}) << QList<int>{0, 1, 2, 3} << QStringList{} << 2
        << true;
    QTest::newRow("a number as written repeats its digits")
        << Rows({x, "138-0000-0000", "+86 138 0000 0000", QStringLiteral("１３８００００００００"),
                 "'13800000000"})
        << QList<int>{0, 1} << QStringList{x, x, x, x} << 2 << false;
    QTest::newRow("the first row's form stays")
        << Rows({"0086-138-0000-0000", x}) << QList<int>{0, 1} << QStringList{x} << 2 << false;
    QTest::newRow("empty number cells are no repeats")
        << QStringList{"h", "a\t" + x, "b\t\tnote", "c\t\tnote", "d\t   \tnote"} << QList<int>{0, 1, 2, 3, 4}
        << QStringList{} << 2 << false;
    QTest::newRow("rows ending before the column stay")
        << QStringList{"h", "a\t" + x, "b", "b", ""} << QList<int>{0, 1, 2, 3, 4} << QStringList{} << 2
        << false;
    QTest::newRow("strict: numbers that are not digits repeat too")
        << Rows({x, "138-0000-0000", "138-0000-0000", " 138-0000-0000"}) << QList<int>{0, 1, 2}
        << QStringList{"138-0000-0000", "138-0000-0000"} << 2 << true;
    QTest::newRow("texts that are no number repeat as written")
        << Rows({x, "138-0000", "138-0000", " 138-0000", "138 0000"}) << QList<int>{0, 1, 2, 5}
        << QStringList{"138-0000", "138-0000"} << 2 << false;
    QTest::newRow("strict: no column in row 1 removes nothing")
        << Rows({"138-0000-0000", x, x}) << QList<int>{0, 1, 2, 3} << QStringList{} << 0 << true;
    QTest::newRow("no column in row 1 removes nothing")
        << Rows({"138-0000", x, x}) << QList<int>{0, 1, 2, 3} << QStringList{} << 0 << false;
}

void TestFilterMob::filter()
{
    QFETCH(QStringList, rows);
    QFETCH(QList<int>, kept);
    QFETCH(QStringList, removedNumbers);
    QFETCH(int, iMobCol);
    QFETCH(bool, strict);
    TRecordData file;
    file.bStrictNumbers = strict;
    file.SLData = rows;
    const Progress seen = Filter(file);
    QStringList expected;
    for (int index : kept)
        expected.append(rows[index]);
    QCOMPARE(file.SLData, expected);
    QCOMPARE(FilterKeys(file), removedNumbers);
    QCOMPARE(file.iMobCol, iMobCol);
    QCOMPARE(seen, (Progress{{1, rows.size()}, {3, kept.size()}}));
}

void TestFilterMob::secondRunRemovesNothingMore()
{
    TRecordData file;
    file.SLData = Rows({"13800000001", "13800000002", "13800000001", "13800000001"});
    Filter(file);
    const QStringList afterFirst = file.SLData;
    QCOMPARE(afterFirst.size(), 3);
    QCOMPARE(file.objFilter->Count(), 2);
    Filter(file);
    QCOMPARE(file.SLData, afterFirst);
    QCOMPARE(file.objFilter->Count(), 2);
}

// The export asks objFilter whether a number was removed: every removed number answers, also those of an
// earlier run, and a number that was never repeated does not.
void TestFilterMob::removedNumbersAreFound()
{
    TRecordData file;
    file.SLData =
        Rows({"13800000001", "13800000002", "13800000001", "138-0000-0003", "138 0000 0003", "n/a", "n/a"});
    Filter(file);
    file.SLData.append(QStringLiteral("客户\t13800000002"));
    Filter(file);
    QCOMPARE(FilterKeys(file), (QStringList{"13800000001", "13800000003", "n/a", "13800000002"}));
    for (const char* number : {"13800000001", "13800000003", "n/a", "13800000002"})
        QVERIFY2(file.objFilter->Exists(number), number);
    QVERIFY(!file.objFilter->Exists("13800000004"));
}

void TestFilterMob::progress_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<Progress>("expected");
    QStringList unique;
    for (int i = 1; i <= 450; ++i)
        unique.append(QString::number(13800000000LL + i));
    // Rows 200 to 202 repeat row 1: each is examined at position 200, and so is row 203 after them.
    QStringList repeatsAt200 = unique.mid(0, 210);
    for (int i = 199; i <= 201; ++i)
        repeatsAt200[i] = unique[0];
    QTest::newRow("empty list") << QStringList{} << Progress{{1, 0}, {3, 0}};
    QTest::newRow("header only") << QStringList{"h"} << Progress{{1, 1}, {3, 1}};
    QTest::newRow("450 distinct rows") << Rows(unique) << Progress{{1, 451}, {2, 200}, {2, 400}, {3, 451}};
    QTest::newRow("repeats at position 200")
        << Rows(repeatsAt200) << Progress{{1, 211}, {2, 200}, {2, 200}, {2, 200}, {2, 200}, {3, 208}};
}

void TestFilterMob::progress()
{
    QFETCH(QStringList, rows);
    QFETCH(Progress, expected);
    TRecordData file;
    file.SLData = rows;
    QCOMPARE(Filter(file), expected);
}

// The pass compacts the list instead of deleting row by row; rows, removed numbers and messages must be
// exactly those of deleting each repeat where it stands.
void TestFilterMob::sameAsDeletingInPlace()
{
    QRandomGenerator random(20261216);
    QStringList rows{"姓名\t手机\t备注"};
    for (int i = 0; i < 3000; ++i) {
        const QString number = QString::number(13800000000LL + random.bounded(1200));
        const int shape = random.bounded(10);
        rows.append(shape == 0 ? QStringLiteral("短行")
                               : QStringLiteral("客户%1\t%2\t备注").arg(i).arg(number));
    }
    rows[1] = "客户\t13800000000\t备注";

    QStringList expectedRows = rows;
    QStringList expectedRemoved;
    Progress expectedSeen{{1, rows.size()}};
    QSet<QString> seenNumbers;
    for (qsizetype i = 1; i < expectedRows.size();) {
        const QStringList cells = RowCells::Split(expectedRows[i]);
        bool removed = false;
        if (cells.size() > 1) {
            const QString number = RowCells::Trimmed(cells[1]);
            removed = seenNumbers.contains(number);
            if (removed) {
                expectedRemoved.append(number);
                expectedRows.removeAt(i);
            }
            seenNumbers.insert(number);
            if (i % 200 == 0)
                expectedSeen.append({2, i});
        }
        if (!removed)
            ++i;
    }
    expectedSeen.append({3, expectedRows.size()});
    QVERIFY(expectedRemoved.size() > 1000);

    TRecordData file;
    file.SLData = rows;
    QCOMPARE(Filter(file), expectedSeen);
    QCOMPARE(file.SLData, expectedRows);
    QCOMPARE(FilterKeys(file), expectedRemoved);
}

// A stop request ends the pass at a check (every 4096 rows): the rows examined are filtered, every row
// after them stays in its order, and the end message carries the new count. Either the stop lands or the
// pass completes first; both must leave exactly that.
void TestFilterMob::stopKeepsEveryRowNotExamined()
{
    QStringList rows{"姓名\t手机"};
    for (int i = 1; i < 300000; ++i)
        rows.append(QStringLiteral("客户%1\t%2").arg(i).arg(13800000000LL + i % 1000));
    TRecordData file;
    file.SLData = rows;
    const auto [seen, ok, error] = RunFilter(file, true);
    // Rows 1 to 1000 hold the 1000 numbers once, every later row repeats one. The pass ended before
    // row `stop`: every examined row after 1000 went, every row from `stop` on stayed.
    const qsizetype removed = file.objFilter->Count();
    const qsizetype stop = 1001 + removed;
    QVERIFY2(stop == rows.size() || stop % 4096 == 0, qPrintable(QString::number(stop)));
    // A pass that did not reach the end says so.
    QCOMPARE(ok, stop == rows.size());
    QCOMPARE(error, ok ? QString() : QStringLiteral("removing repeated numbers was stopped"));
    QCOMPARE(file.SLData.size(), rows.size() - removed);
    QCOMPARE(file.SLData.mid(0, 1001), rows.mid(0, 1001));
    QCOMPARE(file.SLData.mid(1001), rows.mid(stop));
    QCOMPARE(seen.last(), (QPair<qintptr, qintptr>{3, file.SLData.size()}));
}

QTEST_GUILESS_MAIN(TestFilterMob)
#include "tst_filtermob.moc"

#include "WorkerRun.h"

#include "engine/NumberRules.h"
#include "engine/RowCells.h"
#include "engine/TFileList.h"
#include "jobs/TFilterMob.h"
#include "engine/TNumberTally.h"
#include "jobs/TSearchData.h"

#include <QtTest>

#include <memory>

// Numbers as people write them: every form reaches column detection, the lookup, the duplicate filter
// and the totals as the same eleven digits, while the rows keep the cell as it was written. Near-misses
// stay unresolved, and the strict rule takes none of the written forms.
class TestNumberForms : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void forms_data();
    void forms();
    void strictTakesOnlyPlainDigits_data() { forms_data(); }
    void strictTakesOnlyPlainDigits();

private:
    TSegmentTable segments_;
    std::unique_ptr<TAreaInfo> info_;
};

void TestNumberForms::initTestCase()
{
    info_ = std::make_unique<TAreaInfo>();
    info_->proi = "广东";
    info_->city = "广州";
    info_->zone = "1380013";
    info_->card = "中国移动";
    segments_.Add("1380013", info_.get());
}

// number: the eleven digits the cell names; empty when it must stay unresolved.
void TestNumberForms::forms_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("number");
    const QString n = "13800138000";
    QTest::newRow("plain") << n << n;
    QTest::newRow("+86 and blanks") << "+86 138 0013 8000" << n;
    QTest::newRow("0086 and a hyphen") << "0086-13800138000" << n;
    QTest::newRow("86 and a blank") << "86 13800138000" << n;
    QTest::newRow("+86 run together") << "+8613800138000" << n;
    QTest::newRow("hyphens") << "138-0013-8000" << n;
    QTest::newRow("blanks") << "138 0013 8000" << n;
    QTest::newRow("parentheses") << "(138)00138000" << n;
    QTest::newRow("full-width digits") << QStringLiteral("１３８００１３８０００") << n;
    QTest::newRow("full-width +86") << QStringLiteral("＋８６ １３８－００１３－８０００") << n;
    QTest::newRow("apostrophe") << "'13800138000" << n;
    QTest::newRow("apostrophe and blanks") << " ' 13800138000 " << n;
    QTest::newRow("ideographic and no-break blanks") << QStringLiteral("\u3000\u00a013800138000\u3000") << n;
    QTest::newRow("floating point") << "1.3800138E10" << n;
    QTest::newRow("floating point, small e and sign") << "1.3800138e+10" << n;
    QTest::newRow("floating point, whole") << "13800138000.0" << n;
    QTest::newRow("floating point, more zeros") << "13800138000.000" << n;
    // Near-misses.
    QTest::newRow("ten digits") << "1380013800" << QString();
    QTest::newRow("twelve digits") << "138001380001" << QString();
    QTest::newRow("twelve digits written") << "138-0013-80001" << QString();
    QTest::newRow("landline with area code") << "010-12345678" << QString();
    QTest::newRow("landline in parentheses") << "(0755)12345678" << QString();
    QTest::newRow("landline with +86") << "+86 10 8888 6666" << QString();
    QTest::newRow("+1 number") << "+1 415 555 0100" << QString();
    QTest::newRow("+1 of eleven digits") << "+1 4155550100" << QString();
    QTest::newRow("two numbers with a blank") << "13800138000 13900139000" << QString();
    QTest::newRow("two numbers with a slash") << "13800138000/13900139000" << QString();
    QTest::newRow("a letter") << "138-0013-800O" << QString();
    QTest::newRow("floating point with a fraction") << "1.38001380005E10" << QString();
    QTest::newRow("floating point of twelve digits") << "1.3800138E11" << QString();
    QTest::newRow("two points") << "138.0013.8000" << QString();
    QTest::newRow("86 without a mobile number") << "86 23800138000" << QString();
}

void TestNumberForms::forms()
{
    QFETCH(QString, cell);
    QFETCH(QString, number);
    const bool resolves = !number.isEmpty();
    const QString row = "张三\t" + cell + "\t备注";

    // Column detection.
    QList<QStringView> cells;
    RowCells::Split(row, cells);
    QCOMPARE(NumberRules::FindNumberColumn(cells, false), resolves ? 1 : -1);

    // The lookup, with row 1 a plain number so the column is there for every form: the key is the
    // number, the row keeps the cell as written.
    TRecordData looked;
    looked.SLData = QStringList{"姓名\t手机\t备注", "甲\t13800138999\t", row};
    RunWorker(looked, [&](TProgressPoster progress, TRecordData data) {
        return new TSearchData(progress, std::move(data), &segments_);
    });
    QCOMPARE(looked.iMobCol, 2);
    QCOMPARE(looked.objdata->Count(), resolves ? 2 : 1);
    QVERIFY(looked.SLData[2].startsWith(row));
    QCOMPARE(looked.SLData[2].endsWith("\t广东\t广州\t移动\t中国移动"), resolves);
    if (resolves)
        QCOMPARE(looked.objdata->GetValues(number)->mob, number);

    // The totals count it, once, as normalised when it was not written as 11 plain digits.
    const TNumberTally tally = TNumberTally::Of(looked, nullptr);
    QCOMPARE(tally.iNumbers, 2);
    QCOMPARE(tally.iResolved, resolves ? 2 : 1);
    QCOMPARE(tally.iNormalised, resolves && cell != number ? 1 : 0);

    // The duplicate filter: the cell repeats the plain number above it exactly when it names it.
    TRecordData filtered;
    filtered.SLData = QStringList{"姓名\t手机\t备注", "甲\t13800138000\t", row};
    RunWorker(filtered, [&](TProgressPoster progress, TRecordData data) {
        return new TFilterMob(progress, std::move(data));
    });
    QCOMPARE(filtered.SLData.size(), resolves && number == "13800138000" ? 2 : 3);
    QCOMPARE(filtered.objFilter->Count(), resolves ? 1 : 0);
    if (resolves)
        QVERIFY(filtered.objFilter->Exists(number));
}

// The strict rule reads cells as written: no written form makes the number column, none repeats the
// plain number.
void TestNumberForms::strictTakesOnlyPlainDigits()
{
    QFETCH(QString, cell);
    const bool plain = NumberRules::IsElevenDigits(RowCells::Trim(cell));
    const QString row = "张三\t" + cell; // the cells are views into it
    QList<QStringView> cells;
    RowCells::Split(row, cells);
    QCOMPARE(NumberRules::FindNumberColumn(cells, true), plain ? 1 : -1);

    TRecordData filtered;
    filtered.bStrictNumbers = true;
    filtered.SLData = QStringList{"姓名\t手机", "甲\t13800138000", "乙\t" + cell};
    RunWorker(filtered, [&](TProgressPoster progress, TRecordData data) {
        return new TFilterMob(progress, std::move(data));
    });
    QCOMPARE(filtered.SLData.size(), cell == "13800138000" ? 2 : 3);
}

QTEST_GUILESS_MAIN(TestNumberForms)
#include "tst_numberforms.moc"

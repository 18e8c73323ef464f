#include "engine/TFileList.h"
#include "jobs/TJobController.h"

#include <QtTest>

#include <memory>

namespace {

// Every workbook reads as the same worksheet: a header wider than the first data row, and two numbers.
class FixedRows : public TWorkbookEngine {
public:
    QString Name() const override { return "fixed"; }
    EngineResult SheetCount(const QString&, int& count, QString&) override
    {
        count = 1;
        return EngineResult::Done;
    }
    EngineResult ReadSheet(const QString&, int, QStringList& rows, QString&) override
    {
        rows = {"姓名\t手机\t备注", "甲\t13800138000", "乙\t13912345678\t老客户"};
        return EngineResult::Done;
    }
    EngineResult WriteCopy(const QString&, const TSheetChanges&, const QString&, QString& error) override
    {
        error = "this engine writes nothing";
        return EngineResult::Failed;
    }
};

// A controller whose readings take the fixed rows and whose lookups find nothing.
void Prepare(TJobController& jobs)
{
    jobs.EngineChain = [] { return std::make_unique<FixedRows>(); };
    jobs.CreateSegmentTable();
}

} // namespace

class TestJobController : public QObject {
    Q_OBJECT
private slots:
    // The spies read the records out of the reports.
    void initTestCase() { qRegisterMetaType<TFileList*>(); }
    void readingSetsTheRecordUp();
    void lookupWaitsForTheReadingAndItsReport();
    void removedRecordForgetsItsWaitingLookup();
};

void TestJobController::readingSetsTheRecordUp()
{
    TJobController jobs;
    Prepare(jobs);
    QList<TFileList*> read;
    QString error;
    connect(&jobs, &TJobController::ReadingDone, this, [&](TFileList* done, const QString& told) {
        read.append(done);
        error = told;
    });
    TFileList* record = jobs.Add("/nowhere/名单.xlsx");
    QCOMPARE(record->FileName, QString("名单.xlsx"));
    jobs.StartReading(record);
    QCOMPARE(jobs.WorkOn(record), TJobController::TWork::Reading);
    QVERIFY(jobs.RowsBusy(&record->SLData));
    QTRY_COMPARE(read, QList<TFileList*>{record});
    QCOMPARE(error, QString());
    QVERIFY(!jobs.Busy(record));
    QCOMPARE(record->stat, qint8(0));
    QCOMPARE(record->SheetPage, 1);
    // The header's last filled cell lies further right than the first data row's.
    QCOMPARE(record->iCol, 3);
}

void TestJobController::lookupWaitsForTheReadingAndItsReport()
{
    TJobController jobs;
    Prepare(jobs);
    TFileList* waiting = jobs.Add("/nowhere/a.xlsx");
    TFileList* other = jobs.Add("/nowhere/b.xlsx");
    jobs.StartReading(waiting);
    jobs.StartReading(other);
    jobs.LookupAfterWork(waiting);
    // A record a worker holds stays.
    jobs.Remove(other);
    QCOMPARE(jobs.Count(), 2);

    // Whoever hears of the reading sees the rows before the lookup changes them.
    QStringList rowsWhenRead;
    bool lookupFollows = false;
    connect(&jobs, &TJobController::ReadingDone, this, [&](TFileList* record) {
        if (record != waiting)
            return;
        rowsWhenRead = record->SLData;
        lookupFollows = jobs.LookupWaits(record) && !jobs.Busy(record);
    });
    QList<TFileList*> lookedUp;
    connect(&jobs, &TJobController::LookupDone, this, [&](TFileList* record) { lookedUp.append(record); });
    QTRY_COMPARE(lookedUp, QList<TFileList*>{waiting});
    QVERIFY(lookupFollows);
    QCOMPARE(rowsWhenRead.size(), 3);
    QCOMPARE(waiting->stat, qint8(1));
    QTRY_VERIFY(!jobs.Busy(other));
    QCOMPARE(other->stat, qint8(0));
    jobs.Remove(other);
    QCOMPARE(jobs.Count(), 1);
    QCOMPARE(jobs.At(0), waiting);
    QCOMPARE(jobs.IndexOf(other), -1);
}

void TestJobController::removedRecordForgetsItsWaitingLookup()
{
    TJobController jobs;
    Prepare(jobs);
    TFileList* record = jobs.Add("/nowhere/a.xlsx");
    jobs.StartReading(record);
    jobs.LookupAfterWork(record);
    connect(&jobs, &TJobController::ReadingDone, this, [&](TFileList* read) { jobs.Remove(read); });
    QList<TFileList*> lookedUp;
    connect(&jobs, &TJobController::LookupDone, this, [&](TFileList* record) { lookedUp.append(record); });
    QTRY_COMPARE(jobs.Count(), 0);
    QTest::qWait(50);
    QVERIFY(lookedUp.isEmpty());
}

QTEST_MAIN(TestJobController)
#include "tst_jobcontroller.moc"

#include "engine/TFileList.h"
#include "jobs/TJobController.h"

#include <QtTest>

#include <memory>

namespace {

// Every workbook reads as the same worksheet: a header wider than the first data row, and three numbers,
// the last repeating the first.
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
        rows = {"姓名\t手机\t备注", "甲\t13800138000", "乙\t13912345678\t老客户", "丙\t13800138000"};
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
    jobs.SetEngineChain([] { return std::make_unique<FixedRows>(); });
    jobs.CreateSegmentTable();
}

} // namespace

class TestJobController : public QObject {
    Q_OBJECT
private slots:
    // The spies read the records out of the reports.
    void initTestCase() { qRegisterMetaType<const TFileList*>(); }
    void readingSetsTheRecordUp();
    void lookupWaitsForTheReadingAndItsReport();
    void removedRecordForgetsItsWaitingLookup();
    void recordChangesOnlyWhenTheWorkIsReported();
    void repeatsJudgedInTheLookupOnlyWhereNoRowsAreShown_data();
    void repeatsJudgedInTheLookupOnlyWhereNoRowsAreShown();
};

void TestJobController::readingSetsTheRecordUp()
{
    TJobController jobs;
    Prepare(jobs);
    QList<const TFileList*> read;
    QString error;
    connect(&jobs, &TJobController::ReadingDone, this, [&](const TFileList* done, const QString& told) {
        read.append(done);
        error = told;
    });
    const TFileList* record = jobs.Add("/nowhere/名单.xlsx");
    QCOMPARE(record->FileName(), QString("名单.xlsx"));
    jobs.StartReading(record);
    QCOMPARE(jobs.WorkOn(record), TJobController::TWork::Reading);
    QVERIFY(jobs.Busy(record));
    QVERIFY(record->State() == TFileState::Reading);
    QTRY_COMPARE(read, QList<const TFileList*>{record});
    QCOMPARE(error, QString());
    QVERIFY(!jobs.Busy(record));
    QVERIFY(record->State() == TFileState::Read);
    QCOMPARE(record->Data().SheetPage, 1);
    QCOMPARE(record->SLData().size(), 4);
    // The header's last filled cell lies further right than the first data row's.
    QCOMPARE(record->Data().iCol, 3);
}

void TestJobController::lookupWaitsForTheReadingAndItsReport()
{
    TJobController jobs;
    Prepare(jobs);
    const TFileList* waiting = jobs.Add("/nowhere/a.xlsx");
    const TFileList* other = jobs.Add("/nowhere/b.xlsx");
    jobs.StartReading(waiting);
    jobs.StartReading(other);
    jobs.LookupAfterWork(waiting);
    // A record a worker holds stays.
    jobs.Remove(other);
    QCOMPARE(jobs.Count(), 2);

    // Whoever hears of the reading sees the rows before the lookup changes them.
    QStringList rowsWhenRead;
    bool lookupFollows = false;
    connect(&jobs, &TJobController::ReadingDone, this, [&](const TFileList* record) {
        if (record != waiting)
            return;
        rowsWhenRead = record->SLData();
        lookupFollows = jobs.LookupWaits(record) && !jobs.Busy(record);
    });
    QList<const TFileList*> lookedUp;
    connect(&jobs, &TJobController::LookupDone, this,
            [&](const TFileList* record) { lookedUp.append(record); });
    QTRY_COMPARE(lookedUp, QList<const TFileList*>{waiting});
    QVERIFY(lookupFollows);
    QCOMPARE(rowsWhenRead.size(), 4);
    QVERIFY(waiting->State() == TFileState::LookedUp);
    QTRY_VERIFY(!jobs.Busy(other));
    QVERIFY(other->State() == TFileState::Read);
    jobs.Remove(other);
    QCOMPARE(jobs.Count(), 1);
    QCOMPARE(jobs.At(0), waiting);
    QCOMPARE(jobs.IndexOf(other), -1);
}

void TestJobController::removedRecordForgetsItsWaitingLookup()
{
    TJobController jobs;
    Prepare(jobs);
    const TFileList* record = jobs.Add("/nowhere/a.xlsx");
    jobs.StartReading(record);
    jobs.LookupAfterWork(record);
    connect(&jobs, &TJobController::ReadingDone, this, [&](const TFileList* read) { jobs.Remove(read); });
    QList<const TFileList*> lookedUp;
    connect(&jobs, &TJobController::LookupDone, this,
            [&](const TFileList* record) { lookedUp.append(record); });
    QTRY_COMPARE(jobs.Count(), 0);
    QTest::qWait(50);
    QVERIFY(lookedUp.isEmpty());
}

// A worker changes its own copy of the data; the record keeps its rows as they were until the controller
// puts the worker's data back on its own thread, when the report comes.
void TestJobController::recordChangesOnlyWhenTheWorkIsReported()
{
    TJobController jobs;
    Prepare(jobs);
    const TFileList* record = jobs.Add("/nowhere/a.xlsx");
    jobs.StartReading(record);
    QTRY_VERIFY(record->State() == TFileState::Read);
    const QStringList read = record->SLData();
    bool filtered = false;
    connect(&jobs, &TJobController::FilterDone, this,
            [&](const TFileList*, bool succeeded) { filtered = succeeded; });
    jobs.StartFilter(record);
    QVERIFY(jobs.Busy(record));
    QThread::msleep(200); // the filter ends meanwhile, but no event is handled yet
    QCOMPARE(record->SLData(), read);
    QVERIFY(record->Data().objFilter == nullptr);
    QTRY_VERIFY(filtered);
    QCOMPARE(record->SLData(), read.mid(0, 3));
    QCOMPARE(record->Data().iMobCol, 2);
    QCOMPARE(record->Data().objFilter->Count(), 1);
    QVERIFY(record->State() == TFileState::Read);
}

void TestJobController::repeatsJudgedInTheLookupOnlyWhereNoRowsAreShown_data()
{
    QTest::addColumn<bool>("showsRows");
    QTest::addColumn<bool>("removesRepeats"); // announced before the lookup
    QTest::addColumn<bool>("keepRowsAsRead");
    QTest::addColumn<bool>("judgedInLookup");

    QTest::newRow("vorka-batch --dedupe") << false << true << true << true;
    QTest::newRow("the window: the filter compacts the rows it shows") << true << true << true << false;
    QTest::newRow("no filter announced") << false << false << true << false;
    QTest::newRow("rows as read not kept") << false << true << false << false;
}

// Wherever the repeats are judged, the filter's outcome is the same; only where nothing shows the rows
// and the lookup was told a filter follows does the list stay as read, the repeat still listed.
void TestJobController::repeatsJudgedInTheLookupOnlyWhereNoRowsAreShown()
{
    QFETCH(bool, showsRows);
    QFETCH(bool, removesRepeats);
    QFETCH(bool, keepRowsAsRead);
    QFETCH(bool, judgedInLookup);

    TJobController jobs;
    Prepare(jobs);
    jobs.SetShowsRows(showsRows);
    jobs.SetRemovesRepeats(removesRepeats);
    const TFileList* record = jobs.Add("/nowhere/a.xlsx");
    TJobController::TReadOptions options;
    options.keepRowsAsRead = keepRowsAsRead;
    jobs.StartReading(record, options);
    jobs.LookupAfterWork(record);
    QTRY_VERIFY(record->State() == TFileState::LookedUp && !jobs.Busy(record));
    bool filtered = false;
    connect(&jobs, &TJobController::FilterDone, this,
            [&](const TFileList*, bool succeeded) { filtered = succeeded; });
    jobs.StartFilter(record);
    QTRY_VERIFY(filtered);

    const TRecordData& data = record->Data();
    QVERIFY(data.objFilter);
    QCOMPARE(data.objFilter->Count(), 1);
    QVERIFY(data.objFilter->Exists(QString("13800138000")));
    QCOMPARE(data.RowsLeft(), 3);
    QCOMPARE(data.SLData.size(), judgedInLookup ? 4 : 3);
    QCOMPARE(bool(data.rowFindings), keepRowsAsRead);
    if (data.rowFindings) {
        QVERIFY(data.rowFindings->removedKnown);
        QCOMPARE(data.rowFindings->removed, std::vector<qint32>{3});
        QCOMPARE(data.rowFindings->removedListed, judgedInLookup);
    }
}

QTEST_MAIN(TestJobController)
#include "tst_jobcontroller.moc"

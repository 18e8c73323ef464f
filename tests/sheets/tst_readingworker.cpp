/*
 * Runs the background workbook reader TExeclOpr and checks, through its completion callback, which
 * sheet it picks, which rows it keeps and how it reports failure. FakeEngine serves in-memory
 * sheets so the sheet-choice rules can be probed by text size in bytes. Real workbooks written by
 * WorkbookFixture then check the reader's own engine, several readers at once, damaged and missing
 * files, and that cutting rows to number rows during the read matches cutting them afterwards.
 * Every test starts readers through StartReading and waits on the Reading it fills before checking
 * anything.
 */
#include "WorkbookFixture.h"
#include "jobs/TExeclOpr.h"
#include "engine/NumberOnlyRows.h"
#include "engine/TFileList.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// A workbook held in memory; reading sheet `failAt` fails.
class FakeEngine : public TWorkbookEngine {
public:
    // ReadSheet numbers sheets from 1. failAt 0 matches no sheet, so such an engine fails only on
    // sheets past the end.
    FakeEngine(QList<QStringList> sheets, int failAt) : sheets_(std::move(sheets)), failAt_(failAt) {}
    QString Name() const override { return QStringLiteral("fake"); }
    EngineResult SheetCount(const QString&, int& count, QString&) override
    {
        count = int(sheets_.size());
        return EngineResult::Done;
    }
    EngineResult ReadSheet(const QString&, int sheet, QStringList& rows, QString& error) override
    {
        // A sheet past the end fails with the same message, which is how a chosen sheet that does
        // not exist shows up.
        if (sheet == failAt_ || sheet > sheets_.size()) {
            error = QStringLiteral("worksheet %1 is damaged").arg(sheet);
            return EngineResult::Failed;
        }
        rows = sheets_[sheet - 1];
        return EngineResult::Done;
    }
    EngineResult WriteCopy(const QString&, const TSheetChanges&, const QString&, QString&) override
    {
        return EngineResult::Declined;
    }

private:
    QList<QStringList> sheets_;
    int failAt_;
};

// Three 11-digit numbers with their line ends: 2 + 3 x 13 x 2 = 80 bytes, under the mark.
const QStringList kThreeNumbers{"13800138000", "13900139000", "13700137000"};
const QStringList kHeaderAndNumbers{"姓名\t手机", "张三\t13800138000", "李四\t13900139000",
                                    "王五\t13700137000"};

// Rows whose Unicode text is exactly `bytes` long (even, at least 6).
QStringList RowsOfSize(int bytes)
{
    // Text size counts two bytes per character, a two-character line end per row, and two bytes
    // more. For 100 bytes: (100 - 2) / 2 - 2 = 47 x's, and (47 + 2) x 2 + 2 = 100.
    return {QString((bytes - 2) / 2 - 2, QLatin1Char('x'))};
}

// Engines may pad a row with tabs up to the sheet's last used column.
QStringList WithoutTrailingTabs(QStringList rows)
{
    // Only trailing tabs are chopped, so empty cells inside a row keep their place.
    for (QString& row : rows)
        while (row.endsWith(QLatin1Char('\t')))
            row.chop(1);
    return rows;
}

// Filled in by the done callback; tests poll done before reading any other field.
struct Reading {
    TRecordData record;
    QString error;
    // Starts at -1, so a callback that never ran cannot pass for page 0.
    qint32 sheetPage = -1;
    bool doneOnUiThread = false;
    bool done = false;
};

void StartReading(Reading& reading, const QString& path, std::unique_ptr<TWorkbookEngine> engine = nullptr,
                  qint32 fixedSheet = 0, bool numbersOnly = false)
{
    // Tests on real files pass a null engine, and the worker then reads the workbook from disk by
    // itself.
    auto* worker = new TExeclOpr(path, false, std::move(engine));
    worker->SetFixedSheet(fixedSheet);
    worker->SetNumbersOnly(numbersOnly);
    // The callback holds reading by reference, so each Reading must outlive the worker's
    // completion. Every test waits for done before its Reading leaves scope.
    worker->SetOnDone([&reading](TWorkerThread* done) {
        auto* reader = static_cast<TExeclOpr*>(done);
        // Records whether completion was delivered on the application thread, as the failure test
        // requires.
        reading.doneOnUiThread = QThread::currentThread() == qApp->thread();
        reading.error = reader->Error();
        reading.record = reader->TakeData();
        // The page is taken from the record just moved out of the worker, not asked of the worker
        // again.
        reading.sheetPage = reading.record.SheetPage;
        reading.done = true;
    });
    worker->Start();
}

} // namespace

// Lets a list of fixture sheets serve as a column in QTest data tables.
Q_DECLARE_METATYPE(QList<WorkbookFixture::Sheet>)

class TestReadingWorker : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // WorkbookFixture is pointed at a temporary program folder that lives as long as the test
        // object.
        QVERIFY(programFolder_.isValid() && WorkbookFixture::UseProgramFolder(programFolder_.path()));
    }
    void sheetChoice_data();
    void sheetChoice();
    void failureLeavesNoRowsAndStillCompletes();
    void realWorkbooksReadSideBySide();
    void numbersOnlyAsWholeRowsCut_data();
    void numbersOnlyAsWholeRowsCut();

private:
    QTemporaryDir programFolder_;
};

void TestReadingWorker::sheetChoice_data()
{
    QTest::addColumn<QList<QStringList>>("sheets");
    QTest::addColumn<int>("fixedSheet"); // 0: the worker chooses
    QTest::addColumn<int>("sheetPage");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("error");

    QTest::newRow("first sheet with data")
        << QList<QStringList>{kHeaderAndNumbers, kThreeNumbers} << 0 << 1 << kHeaderAndNumbers << QString();
    // kThreeNumbers is 80 bytes, under the 100-byte mark pinned down by the next two rows, so the
    // worker passes on to the second sheet.
    QTest::newRow("three numbers alone count as empty, the second sheet is taken")
        << QList<QStringList>{kThreeNumbers, kHeaderAndNumbers} << 0 << 2 << kHeaderAndNumbers << QString();
    QTest::newRow("exactly 100 bytes is enough")
        << QList<QStringList>{RowsOfSize(100), kHeaderAndNumbers} << 0 << 1 << RowsOfSize(100) << QString();
    QTest::newRow("98 bytes is not") << QList<QStringList>{RowsOfSize(98), kHeaderAndNumbers} << 0 << 2
                                     << kHeaderAndNumbers << QString();
    // When the first two sheets are small, the third is taken even though it is tiny, and the
    // large fourth sheet is not.
    QTest::newRow("three small sheets: the third, whatever its size")
        << QList<QStringList>{kThreeNumbers, {}, {"a"}, kHeaderAndNumbers} << 0 << 3 << QStringList{"a"}
        << QString();
    QTest::newRow("one small sheet: its rows stand")
        << QList<QStringList>{kThreeNumbers} << 0 << 1 << kThreeNumbers << QString();
    // When every sheet is small, the last one read stands.
    QTest::newRow("two small sheets: the second stands")
        << QList<QStringList>{{"a"}, {"b"}} << 0 << 2 << QStringList{"b"} << QString();
    // Rows at the end made only of tabs or blanks are dropped; the empty row between data rows
    // stays.
    QTest::newRow("trailing blank rows go, inner ones stay")
        << QList<QStringList>{kHeaderAndNumbers +
                              QStringList{"", "x\t1\t2\t3\t4\t5\t6\t7\t8\t9", "\t\t", " ", ""}}
        << 0 << 1 << kHeaderAndNumbers + QStringList{"", "x\t1\t2\t3\t4\t5\t6\t7\t8\t9"} << QString();
    QTest::newRow("a chosen sheet is read however small")
        << QList<QStringList>{kHeaderAndNumbers, kThreeNumbers} << 2 << 2 << kThreeNumbers << QString();
    QTest::newRow("a chosen small first sheet is not passed over")
        << QList<QStringList>{kThreeNumbers, kHeaderAndNumbers} << 1 << 1 << kThreeNumbers << QString();
    // A fixed sheet past the end yields the engine's error, no rows and page 0.
    QTest::newRow("a chosen sheet that does not exist")
        << QList<QStringList>{kHeaderAndNumbers} << 3 << 0 << QStringList() << "worksheet 3 is damaged";
}

void TestReadingWorker::sheetChoice()
{
    QFETCH(QList<QStringList>, sheets);
    QFETCH(int, fixedSheet);
    QFETCH(int, sheetPage);
    QFETCH(QStringList, rows);
    QFETCH(QString, error);

    Reading reading;
    // Each row passes failAt 0, so only a chosen sheet that does not exist can fail.
    StartReading(reading, QStringLiteral("/data/list.xlsx"), std::make_unique<FakeEngine>(sheets, 0),
                 fixedSheet);
    QTRY_VERIFY(reading.done);
    QCOMPARE(reading.error, error);
    QCOMPARE(reading.sheetPage, sheetPage);
    QCOMPARE(reading.record.SLData, rows);
}

void TestReadingWorker::failureLeavesNoRowsAndStillCompletes()
{
    // The engine reports no sheets, yet the worker still asks for sheet 1, and that read fails.
    Reading first;
    StartReading(first, QStringLiteral("/data/a.xlsx"),
                 std::make_unique<FakeEngine>(QList<QStringList>{}, 1));
    // Sheet 1 is small, so the worker goes on to sheet 2, which fails. The page stays 1, and sheet
    // 1's rows are dropped as well.
    Reading second;
    StartReading(second, QStringLiteral("/data/b.xlsx"),
                 std::make_unique<FakeEngine>(QList<QStringList>{kThreeNumbers, kHeaderAndNumbers}, 2));
    // Both readers run at once. QTRY_VERIFY spins the event loop, which lets their callbacks be
    // delivered.
    QTRY_VERIFY(first.done && second.done);
    for (const Reading* reading : {&first, &second}) {
        QVERIFY(reading->doneOnUiThread);
        QVERIFY(reading->record.SLData.isEmpty());
    }
    QCOMPARE(first.error, QStringLiteral("worksheet 1 is damaged"));
    QCOMPARE(first.sheetPage, 0);
    QCOMPARE(second.error, QStringLiteral("worksheet 2 is damaged"));
    QCOMPARE(second.sheetPage, 1);
}

void TestReadingWorker::realWorkbooksReadSideBySide()
{
    // Two workbooks of the same name from different folders, a damaged one and a missing one, all at once.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("one") && QDir(dir.path()).mkpath("two"));
    const QString one = dir.filePath("one/list.xlsx");
    const QString two = dir.filePath("two/list.xlsx");
    const QString damaged = dir.filePath("damaged.xlsx");
    const QString missing = dir.filePath("missing.xlsx");
    QString error;
    // Sheet one holds two numbers, under the mark, so the data sheet, page 2, is taken. Its empty
    // middle row stays, while the row of null cells and the row of blanks at the end go. The
    // number cell 13800138000.0 must read back as its whole digits.
    QVERIFY2(WorkbookFixture::Write(one,
                                    {{"small", {{"13800138000"}, {"13900139000"}}},
                                     {"data",
                                      {{"姓名", "手机"},
                                       {"张三", 13800138000.0},
                                       {},
                                       {"李四", "13900139000"},
                                       {QVariant(), QVariant()},
                                       {"   "}}}},
                                    &error),
             qPrintable(error));
    // A sheet with no number at all is still read when it is the only sheet.
    QVERIFY2(WorkbookFixture::Write(two, {{"only", {{"no", "mobile", "here", "at all"}, {"just", "words"}}}},
                                    &error),
             qPrintable(error));
    QFile garbage(damaged);
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    // The file opens with the zip signature, so it looks like a workbook archive until its content
    // is read.
    garbage.write("PK\x03\x04 this is not a workbook");
    garbage.close();

    Reading a, b, c, d;
    StartReading(a, one);
    StartReading(b, two);
    StartReading(c, damaged);
    StartReading(d, missing);
    // Waits up to five minutes, since four real files are read side by side.
    QTRY_VERIFY_WITH_TIMEOUT(a.done && b.done && c.done && d.done, 300000);

    QCOMPARE(a.error, QString());
    QCOMPARE(a.sheetPage, 2);
    // Trailing tabs are stripped because a real engine may pad rows to the last used column.
    QCOMPARE(WithoutTrailingTabs(a.record.SLData),
             (QStringList{"姓名\t手机", "张三\t13800138000", "", "李四\t13900139000"}));
    QCOMPARE(b.error, QString());
    QCOMPARE(b.sheetPage, 1);
    QCOMPARE(WithoutTrailingTabs(b.record.SLData), (QStringList{"no\tmobile\there\tat all", "just\twords"}));
    for (const Reading* failed : {&c, &d}) {
        QVERIFY(!failed->error.isEmpty());
        QVERIFY(failed->record.SLData.isEmpty());
        QCOMPARE(failed->sheetPage, 0);
    }
    // The error for a file that does not exist must name the file.
    QVERIFY2(d.error.contains("missing.xlsx"), qPrintable(d.error));
}

void TestReadingWorker::numbersOnlyAsWholeRowsCut_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<WorkbookFixture::Sheet>>("sheets");

    QList<QVariantList> many{{"序号", "姓名", "手机", "备注"}};
    // 40000 rows make the read go in several runs. Every 50th row lacks a number and every 3rd has
    // a remark, so the cut has to keep and drop rows in a fixed mix.
    for (int i = 1; i <= 40000; ++i)
        many.append({i, QStringLiteral("客户%1").arg(i),
                     i % 50 == 0 ? QVariant() : QVariant(13800000000.0 + i),
                     i % 3 == 0 ? QVariant("老客户") : QVariant()});
    QTest::newRow("many rows, read in runs") << "many.xlsx" << QList<WorkbookFixture::Sheet>{{"data", many}};
    QTest::newRow("a small first sheet is passed over")
        << "small.xlsx"
        << QList<WorkbookFixture::Sheet>{
               {"small", {{"1"}, {"13800138000"}, {"2"}}},
               {"data", {{"姓名", "手机"}, {"张三", "13800138000"}, {}, {"李四"}, {"", "", "", " "}, {" "}}}};
    QTest::newRow("number in the last column, text beside it at the end")
        << "last.xlsx"
        << QList<WorkbookFixture::Sheet>{
               {"data",
                {{"名", "手机"}, {"甲", 13800138000.0}, {"乙"}, {QVariant(), "13900139000"}, {"丙"}}}};
    QTest::newRow(".xls, cut after the reading")
        << "old.xls"
        << QList<WorkbookFixture::Sheet>{
               {"data", {{"名", "手机", "x"}, {"甲", "13800138000"}, {"乙"}, {" "}}}};
}

// Cutting the rows while they are read gives what reading them whole and cutting them afterwards gives.
void TestReadingWorker::numbersOnlyAsWholeRowsCut()
{
    QFETCH(QString, name);
    QFETCH(QList<WorkbookFixture::Sheet>, sheets);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QString error;
    QVERIFY2(WorkbookFixture::Write(path, sheets, &error), qPrintable(error));

    Reading whole, cut;
    StartReading(whole, path);
    // The same file is read twice at once: once whole, and once with numbersOnly set so rows are
    // cut while being read.
    StartReading(cut, path, nullptr, 0, true);
    QTRY_VERIFY_WITH_TIMEOUT(whole.done && cut.done, 300000);
    QCOMPARE(cut.error, QString());
    QCOMPARE(whole.error, QString());
    QCOMPARE(cut.sheetPage, whole.sheetPage);
    // iCol must come out the same for both readings.
    QCOMPARE(cut.record.iCol, whole.record.iCol);
    // Keep cuts the whole rows afterwards, and the result must equal the rows cut during the read.
    NumberOnlyRows::Keep(whole.record);
    QCOMPARE(cut.record.SLData, whole.record.SLData);
}

QTEST_GUILESS_MAIN(TestReadingWorker)
#include "tst_readingworker.moc"

/*
 * Drives the export worker TExportToExecl from start to finish. Each test writes a source workbook
 * through WorkbookFixture and fills a TRecordData the way lookup and duplicate filtering leave it.
 * It then runs the worker through Export and waits until the done callback has filled an Outcome.
 * Progress signals are recorded as (kind, value) pairs, with kind 1 for Started, 2 for Position
 * and 3 for Ended, so that their order can be compared. The record is moved into the worker and
 * moved back when it ends, so one record can serve several exports in a row.
 */
#include "WorkbookFixture.h"
#include "base/PubUnit.h"
#include "jobs/TExportToExecl.h"
#include "engine/TFileList.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every number ends in 00, so Values gives each of them the same province text. A and B are the
// numbers the filter in LookedUp has already met. E is the only one without a lookup result.
const QString A = "13800138000", B = "13900139000", C = "13700137000", D = "15000150000", E = "15100151000",
              F = "18600186000";

// Worksheet 2 of the fixture: a name in column 1, the number in column 2. Disk rows 5 and 20 repeat
// numbers the filter removed; rows 7 to 18 have no number.
QList<QVariantList> DataRows()
{
    // From disk row 2 on, each row's name is n followed by its row number, so a name tells its
    // place in the file. Row 4 has no number either.
    QList<QVariantList> rows{{"姓名", "手机"}, {"n2", A}, {"n3", B}, {"n4"}, {"n5", A}, {"n6", C}};
    for (int row = 7; row <= 18; ++row)
        rows.append({QStringLiteral("n%1").arg(row)});
    rows += QList<QVariantList>{{"n19", D}, {"n20", B}, {"n21", E}, {"n22", F}};
    return rows;
}

QString Values(const QString& number)
{
    // These are the cells the copy shows after a number that was looked up: province, city, then
    // 移动 before 卡, although LookedUp passes those last two the other way round. For A the province
    // is 省00, from the last two digits.
    return QStringLiteral("\t省%1\t市\t移动\t卡").arg(number.right(2));
}

QStringList ExpectedRows()
{
    // This is the copy of worksheet 2. Rows 5 and 20 are dropped, which leaves 20 rows. A found
    // number gets Values, while n21's number E has no result and stays bare. Rows without a number
    // are kept as they are.
    QStringList rows{"姓名\t手机", "n2\t" + A + Values(A), "n3\t" + B + Values(B), "n4",
                     "n6\t" + C + Values(C)};
    for (int row = 7; row <= 18; ++row)
        rows << QStringLiteral("n%1").arg(row);
    rows << "n19\t" + D + Values(D) << "n21\t" + E << "n22\t" + F + Values(F);
    return rows;
}

// A record as lookup and duplicate filter leave it.
void LookedUp(TRecordData& record)
{
    // This is worksheet 2 of the source, with its numbers in column 2.
    record.SheetPage = 2;
    record.iCol = 2;
    record.iMobCol = 2;
    // Twenty entries, as many as the rows expected in the copy and the total reported on Started.
    record.SLData = QStringList(20, QStringLiteral("row"));
    // A result for every number except E, each one keyed by its number.
    record.objdata = std::make_unique<TCnHashTableSmall<TGetData>>();
    for (const QString& number : {A, B, C, D, F})
        record.objdata->Add(number, new TGetData{number, "省" + number.right(2), "市", "卡", "移动"});
    // The numbers already seen. Because of them, the second appearances of A and B (disk rows 5
    // and 20) drop out of the copy.
    record.objFilter = std::make_unique<TCnHashTableSmall<TNoValue>>();
    record.objFilter->Add(A, nullptr);
    record.objFilter->Add(B, nullptr);
}

// Written from the worker's callbacks and read by the tests through QTRY macros, so it must live
// until done is set and the progress signals have arrived.
struct Outcome {
    bool done = false;
    bool ok = false;
    QString error;
    QList<QPair<qintptr, qintptr>> progress;
};

// Exports `record`, read from `source`, which holds the data again once the worker has ended. `prepare`
// may give the worker more before it starts.
void Export(TRecordData& record, const QString& source, const QString& target, Outcome& outcome,
            TProgressSignals& window, const std::function<void(TExportToExecl*)>& prepare = {})
{
    // The lambdas hold references to outcome, so outcome and window must both outlive the export.
    QObject::connect(&window, &TProgressSignals::Started, [&outcome](qint64 n) {
        outcome.progress.append({1, n});
    });
    QObject::connect(&window, &TProgressSignals::Position, [&outcome](qint64 n) {
        outcome.progress.append({2, n});
    });
    QObject::connect(&window, &TProgressSignals::Ended, [&outcome](qint64 n) {
        outcome.progress.append({3, n});
    });
    // Until the done callback runs, record's contents are inside the worker and record must not be
    // read.
    auto* exporter = new TExportToExecl(window.Poster(), target, source, std::move(record));
    // Runs when the worker ends, whether it succeeded or not. done is set last, so a test that
    // sees it can rely on ok, error and record already being filled.
    exporter->SetOnDone([&outcome, &record](TWorkerThread* worker) {
        auto* done = static_cast<TExportToExecl*>(worker);
        outcome.ok = done->Ok();
        outcome.error = done->Error();
        record = done->TakeData();
        outcome.done = true;
    });
    // prepare runs before Start, while the worker can still be given more, such as rows that were
    // already read.
    if (prepare)
        prepare(exporter);
    exporter->Start();
}

QString LastLogLine()
{
    QFile log(GetAppPath() + "logs.txt");
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // Empty when the log cannot be opened. Otherwise it returns the text after the last newline
    // once trailing blanks are trimmed.
    return QString::fromUtf8(log.readAll()).trimmed().split('\n').last();
}

} // namespace

class TestExportWorker : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void exportsTheSheetReadAndAgainTheSame();
    void failureIsToldAndLogged_data();
    void failureIsToldAndLogged();
    void overItsSourceIsRefused_data();
    void overItsSourceIsRefused();
    void rowsAsReadServeOnlyAnUnchangedFile_data();
    void rowsAsReadServeOnlyAnUnchangedFile();

private:
    // Given to the fixture as the program folder in initTestCase.
    QTemporaryDir programFolder_;
    // Holds the source workbooks and the copies for the whole test object, so tests that reuse a
    // file name remove the file themselves.
    QTemporaryDir work_;
};

void TestExportWorker::initTestCase()
{
    // Logging is turned on here so that failureIsToldAndLogged finds the failed export's line in
    // the log.
    QVERIFY(programFolder_.isValid() && WorkbookFixture::UseProgramFolder(programFolder_.path()));
    LogEnabled = true;
}

void TestExportWorker::exportsTheSheetReadAndAgainTheSame()
{
    const QString source = work_.filePath("list.xls");
    QString error;
    QVERIFY2(WorkbookFixture::Write(source, {{"cover", {{"x"}}}, {"numbers", DataRows()}}, &error),
             qPrintable(error));
    TRecordData record;
    LookedUp(record);

    QList<QJsonArray> copies;
    for (const QString& name : QStringList{"first.xls", "second.xls"}) {
        TProgressSignals window(TProgressSignals::TPositions::Every);
        Outcome outcome;
        Export(record, source, work_.filePath(name), outcome, window);
        // QTRY keeps the event loop running, so the worker's queued callback and signals are
        // delivered while it waits, for at most 300000 ms.
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 300000);
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        QCOMPARE(outcome.error, QString());
        // The progress signals may still be arriving after done, hence the second QTRY wait.
        QTRY_COMPARE(outcome.progress.size(), 4);
        // Started carries 20, Position comes at 5 and then at 20, and Ended carries 0, in this
        // order on both runs.
        QCOMPARE(outcome.progress, (QList<QPair<qintptr, qintptr>>{{1, 20}, {2, 5}, {2, 20}, {3, 0}}));
        copies << WorkbookFixture::Dump(work_.filePath(name));
    }
    // Worksheet 1 is copied unchanged.
    QCOMPARE(WorkbookFixture::Texts(copies[0], 1), QStringList{"x"});
    QCOMPARE(WorkbookFixture::Texts(copies[0], 2), ExpectedRows());
    // The second export starts from the record TakeData handed back after the first, so equal
    // dumps show that the returned record is fit for another export.
    QCOMPARE(copies[1], copies[0]);
}

void TestExportWorker::failureIsToldAndLogged_data()
{
    QTest::addColumn<bool>("numberColumnFound");
    QTest::addColumn<bool>("sourceThere");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no number column") << false << true << "no column of mobile numbers";
    // Here the error must name the source file that is missing.
    QTest::newRow("workbook gone") << true << false << "gone.xls";
}

void TestExportWorker::failureIsToldAndLogged()
{
    QFETCH(bool, numberColumnFound);
    QFETCH(bool, sourceThere);
    QFETCH(QString, reason);

    // Both data rows use this path. The row that writes the file removes it at the end, so in the
    // other row it does not exist.
    const QString source = work_.filePath("gone.xls");
    if (sourceThere)
        QVERIFY(WorkbookFixture::Write(source, {{"cover", {{"x"}}}, {"numbers", DataRows()}}));
    TRecordData record;
    LookedUp(record);
    // 0 means that no column of numbers was found.
    if (!numberColumnFound)
        record.iMobCol = 0;
    const QString target = work_.filePath("failed.xls");

    TProgressSignals window(TProgressSignals::TPositions::Every);
    Outcome outcome;
    Export(record, source, target, outcome, window);
    QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 60000);
    QVERIFY(!outcome.ok);
    QVERIFY2(outcome.error.contains(reason), qPrintable(outcome.error));
    // A failed export leaves no target file behind.
    QVERIFY(!QFile::exists(target));
    // Only Started and Ended arrive, and Ended carries 0.
    QTRY_COMPARE(outcome.progress.size(), 2);
    QCOMPARE(outcome.progress.last(), (QPair<qintptr, qintptr>{3, 0}));
    // The last log line must end with " : open Excel:" followed by exactly the text reported as
    // the error.
    QVERIFY2(LastLogLine().endsWith(" : open Excel:" + outcome.error), qPrintable(LastLogLine()));
    QFile::remove(source);
}

void TestExportWorker::overItsSourceIsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("xls") << "own.xls";
    QTest::newRow("xlsx") << "own.xlsx";
}

// .xls (written by LibreOffice) and .xlsx (written here) alike: the source is never replaced by its copy.
void TestExportWorker::overItsSourceIsRefused()
{
    QFETCH(QString, name);
    const QString source = work_.filePath(name);
    QVERIFY(WorkbookFixture::Write(source, {{"numbers", DataRows()}}));
    QFile file(source);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    TRecordData record;
    LookedUp(record);
    // This source has only the numbers sheet, so here it is worksheet 1.
    record.SheetPage = 1;

    TProgressSignals window(TProgressSignals::TPositions::Every);
    Outcome outcome;
    // The target is the source path spelled with "./", so a plain comparison of the two strings
    // would not catch it.
    Export(record, source, work_.filePath("./" + name), outcome, window);
    QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 60000);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.error, name + " cannot be saved over itself; choose another file name");
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The source's bytes are exactly as they were before the export.
    QCOMPARE(file.readAll(), before);
    QFile::remove(source);
}

// Rows handed over from the reading are used while the file has the size and time taken before the
// reading; rows that no longer match the file on disk (here: only the header, so nothing would be
// written) show which rows the export decided from.
void TestExportWorker::rowsAsReadServeOnlyAnUnchangedFile_data()
{
    QTest::addColumn<int>("touchSeconds"); // how much later the file is written after the reading
    QTest::addColumn<bool>("sizeChanged");
    QTest::addColumn<bool>("handedRowsUsed");
    // Handed rows are used only when both the size and the modification time match the ones given
    // with them.
    QTest::newRow("unchanged") << 0 << false << true;
    QTest::newRow("modified since") << 5 << false << false;
    QTest::newRow("other size") << 0 << true << false;
}

void TestExportWorker::rowsAsReadServeOnlyAnUnchangedFile()
{
    QFETCH(int, touchSeconds);
    QFETCH(bool, sizeChanged);
    QFETCH(bool, handedRowsUsed);

    const QString source = work_.filePath("handed.xlsx");
    QString error;
    QVERIFY2(WorkbookFixture::Write(source, {{"cover", {{"x"}}}, {"numbers", DataRows()}}, &error),
             qPrintable(error));
    const QFileInfo before(source);
    const QDateTime modified = before.lastModified();
    // When sizeChanged is set, the size passed is one byte more than on disk, so only the size
    // disagrees.
    const qint64 size = before.size() + (sizeChanged ? 1 : 0);
    if (touchSeconds > 0) {
        QFile file(source);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Only the modification time moves, five seconds later; contents and size stay as written.
        QVERIFY(file.setFileTime(modified.addSecs(touchSeconds), QFileDevice::FileModificationTime));
    }
    TRecordData record;
    LookedUp(record);
    const QString target = work_.filePath("handed-copy.xlsx");

    TProgressSignals window(TProgressSignals::TPositions::Every);
    Outcome outcome;
    Export(record, source, target, outcome, window, [&](TExportToExecl* exporter) {
        // The handed rows hold the header alone. Using them leaves worksheet 2 as it is on disk,
        // while reading the file again gives ExpectedRows.
        exporter->UseRowsAsRead(QStringList{"姓名\t手机"}, size, modified);
    });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 60000);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QStringList untouched;
    // Each source row is joined by tabs: {n2, A} becomes n2, a tab and 13800138000, and {n4}
    // becomes n4. This is worksheet 2 exactly as written, untouched by the export.
    for (const QVariantList& row : DataRows()) {
        QStringList cells;
        for (const QVariant& cell : row)
            cells << cell.toString();
        untouched << cells.join('\t');
    }
    QCOMPARE(WorkbookFixture::Texts(WorkbookFixture::Dump(target), 2),
             handedRowsUsed ? untouched : ExpectedRows());
}

QTEST_GUILESS_MAIN(TestExportWorker)
#include "tst_exportworker.moc"

/*
 * Tests the LibreOffice-backed workbook engine on real workbooks made by WorkbookFixture: writing
 * an edited copy, reading cells as they are shown, and how failures treat the target and temporary
 * files. Each test writes a source workbook under work_, runs TLibreOfficeEngine, and then
 * inspects the files with WorkbookFixture::Dump and Texts. initTestCase points TMPDIR at
 * engineTemp_, so LeftOver can show whether the engine left temporary folders or "*.part" files
 * behind. The failure cases also scan /proc to confirm that any office process started for a call
 * ends.
 */
#include "WorkbookFixture.h"
#include "sheets/TLibreOfficeEngine.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <signal.h>
#include <sys/mount.h>

namespace {

// Two sheets. On "data", some rows have a third cell and some do not, so deleted rows and appended
// columns are checked against rows of unequal width. "other" must come through untouched.
const QList<WorkbookFixture::Sheet> kBook{
    {"data",
     {{"姓名", "手机", "备注"},
      {"r2", 13800138000.0, "a"},
      {"r3", 13800138001.0, "b"},
      {"r4", 13800138002.0},
      {"r5", 13800138003.0},
      {"r6", 13800138004.0, "c"},
      {"r7", 13800138005.0},
      {"r8", 13800138006.0},
      {"r9", 13800138007.0},
      {"r10", 13800138008.0}}},
    {"other", {{"keep me", 42.0}}},
};

// Taken by value, so the caller's list is not changed. Empty cells at the end of a row are dropped
// from the comparison; for example "last\t\t" becomes "last".
QStringList WithoutTrailingTabs(QStringList rows)
{
    for (QString& row : rows)
        while (row.endsWith(QLatin1Char('\t')))
            row.chop(1);
    return rows;
}

// A process counts as gone when its stat file cannot be opened or its state is Z (exited but not
// reaped). The state is read after the last ')', because the command name in parentheses may
// itself contain spaces or ')'.
bool ProcessGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.open(QIODevice::ReadOnly) || stat.readAll().split(')').last().trimmed().startsWith('Z');
}

// Processes whose command line holds `text`.
QList<qint64> ProcessesWith(const QString& text)
{
    QList<qint64> found;
    // Non-numeric entries fail toLongLong and are skipped. The test's own pid is excluded. NUL
    // separators in cmdline become spaces, so `text` is matched against the whole command line.
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (number && pid != QCoreApplication::applicationPid() && cmdline.open(QIODevice::ReadOnly) &&
            QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' ')).contains(text))
            found << pid;
    }
    return found;
}

} // namespace

class TestLibreOfficeEngine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void writeCopy_data();
    void writeCopy();
    void readsCellsAsShown();
    void failureLeavesTargetAlone_data();
    void failureLeavesTargetAlone();
    void officeKilledOrStoppedMidSave_data();
    void officeKilledOrStoppedMidSave();

private:
    // An empty result means nothing was left behind. engineTemp_ is shared by every test, so a
    // leftover from one test also fails the checks in later ones.
    QStringList LeftOver(const QString& folder) const;

    QTemporaryDir programFolder_;
    QTemporaryDir work_;
    QTemporaryDir engineTemp_; // the engine's temporary folders go here and must not stay
};

void TestLibreOfficeEngine::initTestCase()
{
    QVERIFY(programFolder_.isValid() && WorkbookFixture::UseProgramFolder(programFolder_.path()));
    QVERIFY(work_.isValid() && engineTemp_.isValid());
    // The three temporary folders are created before TMPDIR changes, so they stay in the usual
    // temp location. Only the engine's folders then land in engineTemp_, which LeftOver and the
    // "vorka-office-" process search rely on.
    qputenv("TMPDIR", QFile::encodeName(engineTemp_.path()));
}

QStringList TestLibreOfficeEngine::LeftOver(const QString& folder) const
{
    QStringList left =
        QDir(engineTemp_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : QDir(folder).entryList({"*.part"}, QDir::Files | QDir::Hidden))
        left << name;
    return left;
}

void TestLibreOfficeEngine::writeCopy_data()
{
    QTest::addColumn<QString>("extension");
    QTest::newRow("xls") << "xls";
    QTest::newRow("xlsx") << "xlsx";
}

void TestLibreOfficeEngine::writeCopy()
{
    QFETCH(QString, extension);
    const QString source = work_.filePath("book." + extension);
    const QString target = work_.filePath("out." + extension);
    QString error;
    QVERIFY2(WorkbookFixture::Write(source, kBook, &error), qPrintable(error));
    const QJsonArray before = WorkbookFixture::Dump(source);

    TSheetChanges changes;
    // Trace: rows 4, 5 and 8 are deleted, leaving original rows 1, 2, 3, 6, 7, 9 and 10. The
    // writes use the original row numbers, so row 6 is still written even though rows before it
    // go. They start at column 4, right after the three existing columns.
    changes.sheet = 1;
    changes.firstCol = 4;
    changes.writes = {{2, {"广东", "广州", "移动", "0755"}},
                      {3, {"北京", "北京", "联通", "13800138000"}},
                      {6, {"上海", "上海", "电信", "卡"}}};
    changes.deletedRows = {4, 5, 8};
    TLibreOfficeEngine engine;
    QCOMPARE(engine.WriteCopy(source, changes, target, error), EngineResult::Done);
    QCOMPARE(error, QString());
    // Checks both places: temp folders under engineTemp_ and "*.part" files beside the target.
    QCOMPARE(LeftOver(work_.path()), QStringList());

    const QJsonArray after = WorkbookFixture::Dump(target);
    QCOMPARE(after.size(), 2);
    QCOMPARE(WorkbookFixture::Texts(after, 1),
             (QStringList{"姓名\t手机\t备注", "r2\t13800138000\ta\t广东\t广州\t移动\t0755",
                          "r3\t13800138001\tb\t北京\t北京\t联通\t13800138000",
                          "r6\t13800138004\tc\t上海\t上海\t电信\t卡", "r7\t13800138005", "r9\t13800138007",
                          "r10\t13800138008"}));
    // Written values are text cells, number-like ones included; the numbers stay numbers.
    const QJsonArray row3 = after[0].toObject()["rows"].toArray()[2].toArray();
    // Dump gives each cell as an array whose first element is a type tag. Column 2 of the "r3" row
    // must stay a number.
    QCOMPARE(row3[1].toArray()[0].toString(), QStringLiteral("n"));
    // Indices 3 to 6 are the four written columns. They include "13800138000", which must be
    // stored as text and not turned into a number.
    for (int col = 3; col < 7; ++col)
        QCOMPARE(row3[col].toArray()[0].toString(), QStringLiteral("s"));
    QCOMPARE(WorkbookFixture::Texts(after, 2), QStringList{"keep me\t42"});
    // The source workbook must come out byte-for-byte the same as before the call.
    QCOMPARE(WorkbookFixture::Dump(source), before);

    if (extension == "xls") {
        // And LibreOffice itself reads the copy back the same way.
        QStringList rows;
        QCOMPARE(engine.ReadSheet(target, 1, rows, error), EngineResult::Done);
        // mid(1, 2) keeps only rows 2 and 3, the first two rows that received writes.
        QCOMPARE(WithoutTrailingTabs(rows).mid(1, 2),
                 (QStringList{"r2\t13800138000\ta\t广东\t广州\t移动\t0755",
                              "r3\t13800138001\tb\t北京\t北京\t联通\t13800138000"}));
    }
}

void TestLibreOfficeEngine::readsCellsAsShown()
{
    const QString source = work_.filePath("shown.xlsx");
    QString error;
    QVERIFY2(
        WorkbookFixture::Write(
            source,
            {{"first", {{"a"}}},
             {"second",
              {{13800138000.0, "0755", 1.5, "tab\there", "two\nlines", QVariant(), "end"}, {}, {"last"}}}},
            &error),
        qPrintable(error));
    TLibreOfficeEngine engine;
    int count = 0;
    // Sheets are counted from 1, so ReadSheet(source, 2, ...) reads "second".
    QCOMPARE(engine.SheetCount(source, count, error), EngineResult::Done);
    QCOMPARE(count, 2);
    QStringList rows;
    QCOMPARE(engine.ReadSheet(source, 2, rows, error), EngineResult::Done);
    // Trace: the tab and newline inside cells become spaces, so each row stays one tab-separated
    // line. The empty QVariant gives an empty field between "two lines" and "end", and the empty
    // middle row reads as "". The large number is shown in full, and "0755" keeps its leading
    // zero.
    QCOMPARE(WithoutTrailingTabs(rows),
             (QStringList{"13800138000\t0755\t1.5\ttab here\ttwo lines\t\tend", "", "last"}));
    QCOMPARE(LeftOver(work_.path()), QStringList());
}

void TestLibreOfficeEngine::failureLeavesTargetAlone_data()
{
    // The error column is a substring that the returned reason must contain.
    QTest::addColumn<QString>("source"); // "good", "damaged" or another file name
    QTest::addColumn<QString>("office"); // "", "missing" or "stuck"
    QTest::addColumn<QString>("target");
    QTest::addColumn<EngineResult>("result");
    QTest::addColumn<QString>("error");

    QTest::newRow("damaged workbook")
        << "damaged"
        << ""
        << "old.xls" << EngineResult::Failed << "damaged.xls is damaged or not a workbook";
    QTest::newRow("office not installed")
        << "good"
        << "missing"
        << "old.xls" << EngineResult::Failed
        << "saving .xls workbooks needs LibreOffice Calc (libreoffice-calc-nogui) and python3-uno";
    QTest::newRow("office stuck") << "good"
                                  << "stuck"
                                  << "old.xls" << EngineResult::Failed << "did not finish";
    QTest::newRow("target folder missing")
        << "good"
        << ""
        << "no/such/folder/old.xls" << EngineResult::Failed << "folder does not exist";
    QTest::newRow("missing workbook") << "gone.xls"
                                      << ""
                                      << "old.xls" << EngineResult::Failed << "gone.xls";
    QTest::newRow("full disk") << "good"
                               << "full"
                               << "full/copy.xls" << EngineResult::Failed
                               << "copy.xls could not be saved: the disk it goes to is full";
    QTest::newRow("not a workbook format") << "notes.csv"
                                           << ""
                                           << "old.xls" << EngineResult::Declined << ".csv";
}

void TestLibreOfficeEngine::failureLeavesTargetAlone()
{
    QFETCH(QString, source);
    QFETCH(QString, office);
    QFETCH(QString, target);
    QFETCH(EngineResult, result);
    QFETCH(QString, error);

    QTemporaryDir dir(work_.filePath("caseXXXXXX"));
    QString path = dir.filePath(source);
    // Only "good" and "damaged" get the .xls name. Other names are used as given, so "gone.xls" is
    // never created and the source is missing.
    if (source == "good" || source == "damaged")
        path = dir.filePath(source + ".xls");
    if (source == "good")
        QVERIFY(WorkbookFixture::Write(path, kBook));
    if (source == "damaged" || source.endsWith(".csv")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 4096 junk bytes are written both to the damaged .xls and to the .csv file.
        file.write(QByteArray(4096, '\x07'));
    }
    QFile old(dir.filePath("old.xls"));
    // A three-byte existing target. Every case checks afterwards that it still holds exactly
    // "old".
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();

    TLibreOfficeEngine engine;
    const QString pidFile = dir.filePath("office.pid");
    if (office == "missing")
        engine.SetOfficeProgram(dir.filePath("nowhere/soffice"));
    if (office == "stuck") {
        // An office that starts and then never answers.
        QFile fake(dir.filePath("soffice"));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        // The script writes its own pid and then execs sleep, so the recorded pid is the sleeping
        // process. The test later waits for that process to end.
        fake.write(QStringLiteral("#!/bin/sh\necho $$ > '%1'\nexec sleep 600\n").arg(pidFile).toUtf8());
        fake.close();
        fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        engine.SetOfficeProgram(fake.fileName());
        // Long enough for a busy machine to start the script and let it note its process.
        engine.SetStepTimeout(5000);
    }

    const QString full = dir.filePath("full");
    if (office == "full") {
        QVERIFY(QDir().mkpath(full));
        // A 16 KiB tmpfs is too small for the copy, which produces the full-disk failure. Mounting
        // needs root, and the case is skipped without it.
        if (::mount("tmpfs", QFile::encodeName(full).constData(), "tmpfs", 0, "size=16k") != 0)
            QSKIP("a small tmpfs needs root");
    }
    // The guard unmounts even when a QVERIFY returns early. MNT_DETACH detaches at once even if
    // the mount is still busy.
    const auto unmount = qScopeGuard([&] {
        if (office == "full")
            ::umount2(QFile::encodeName(full).constData(), MNT_DETACH);
    });

    TSheetChanges changes;
    changes.writes = {{2, {"广东", "广州", "移动", "卡"}}};
    changes.deletedRows = {3};
    QString reason;
    QCOMPARE(engine.WriteCopy(path, changes, dir.filePath(target), reason), result);
    QVERIFY2(reason.contains(error), qPrintable(reason));

    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
    QCOMPARE(LeftOver(dir.path()), QStringList());
    if (office == "full")
        QCOMPARE(QDir(full).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    if (office == "stuck") {
        QFile pid(pidFile);
        QVERIFY(pid.open(QIODevice::ReadOnly));
        // Read once: the wait below asks again and again.
        const qint64 officePid = pid.readAll().trimmed().toLongLong();
        QVERIFY(officePid > 0);
        // The engine must end the fake office, or leave it a zombie, within 30 seconds of
        // returning.
        QTRY_VERIFY_WITH_TIMEOUT(ProcessGone(officePid), 30000);
    }
}

void TestLibreOfficeEngine::officeKilledOrStoppedMidSave_data()
{
    QTest::addColumn<bool>("kill"); // the office is killed; otherwise the program stops the worker
    QTest::addColumn<QString>("error");
    QTest::newRow("office killed") << true << "";
    QTest::newRow("program closing") << false << "stopped before LibreOffice had finished";
}

// The office dies, or the program closes, while a copy is being saved: the call ends at once with a
// reason, the old target stays as it was and nothing of the run is left behind.
void TestLibreOfficeEngine::officeKilledOrStoppedMidSave()
{
    QFETCH(bool, kill);
    QFETCH(QString, error);
    QTemporaryDir dir(work_.filePath("caseXXXXXX"));
    const QString path = dir.filePath("good.xls");
    QVERIFY(WorkbookFixture::Write(path, kBook));
    QFile old(dir.filePath("old.xls"));
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();

    TLibreOfficeEngine engine;
    TSheetChanges changes;
    changes.writes = {{2, {"广东", "广州", "移动", "卡"}}};
    EngineResult result = EngineResult::Done;
    QString reason;
    // The save runs on its own thread so the test can act while it is in progress. The lambda
    // captures by reference, and result and reason are read only after wait returns.
    std::unique_ptr<QThread> worker(
        QThread::create([&] { result = engine.WriteCopy(path, changes, old.fileName(), reason); }));
    worker->start();
    QList<qint64> office;
    // Polls until a process whose command line contains engineTemp_/vorka-office- appears, or the
    // worker ends early. The assignment inside the condition keeps the pids that were found.
    QTRY_VERIFY_WITH_TIMEOUT(!(office = ProcessesWith(engineTemp_.path() + "/vorka-office-")).isEmpty() ||
                                 worker->isFinished(),
                             60000);
    // If the worker finished first, there was no mid-save moment to test, so the case fails.
    QVERIFY(!worker->isFinished());
    if (kill) {
        for (qint64 pid : office)
            ::kill(pid_t(pid), SIGKILL);
    } else {
        // The test expects the engine to notice the interruption request on its own thread and to
        // stop its office.
        worker->requestInterruption();
    }
    QVERIFY(worker->wait(60000));
    QCOMPARE(result, EngineResult::Failed);
    QVERIFY2(!reason.isEmpty() && reason.contains(error), qPrintable(reason));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
    const QStringList left = LeftOver(dir.path());
    QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
    // Any office processes left from the run must be gone within 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(ProcessesWith(engineTemp_.path() + "/vorka-office-").isEmpty(), 30000);
}

QTEST_GUILESS_MAIN(TestLibreOfficeEngine)
#include "tst_libreofficeengine.moc"

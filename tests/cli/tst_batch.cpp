/*
 * Runs the vorka-batch program on workbooks written into a temporary work folder. Each test checks
 * the exit status, the lines on standard output, the reasons on standard error, and exactly which
 * files are left behind. initTestCase builds a store of four segments in a program folder that all
 * tests share; init gives each test a fresh work folder; Make writes workbooks into it through
 * WorkbookFixture; Batch starts the program there under a chosen language. Results are read back
 * with WorkbookFixture::Dump and Texts and compared cell by cell, and one test also puts the same
 * workbook through the in-process worker path and requires an identical copy. Status 0 means
 * success, 1 means some workbook or resource failed, and 2 means a bad command line.
 */
#include "sheets/WorkbookFixture.h"
#include "app/TResultGrid.h"
#include "engine/TDataManager.h"
#include "jobs/TFilterMob.h"
#include "jobs/TLoadMob.h"
#include "jobs/TSearchData.h"
#include "engine/WorkerRun.h"
#include "jobs/TExeclOpr.h"
#include "jobs/TExportToExecl.h"
#include "engine/TFileList.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using WorkbookFixture::Sheet;

namespace {

// The segments of the test store: number, province, city, card.
const QList<QStringList> kSegments{{"1380013", "北京", "北京", "中国移动"},
                                   {"1390139", "上海", "上海", "中国移动"},
                                   {"1860186", "广东", "广州", "中国联通"},
                                   {"1330133", "广东", "深圳", "中国电信"}};

// A customer list: numbers as number and as text cells, a repeat, an unknown segment, an empty number
// cell, a row reaching past the result columns, and rows after a gap.
Sheet Customers(const QString& name = QStringLiteral("客户"))
{
    // Nine rows below the header, the empty one included, give 7 numbers, since one row has none.
    // 17000000000 falls in no stored segment, and two rows repeat earlier numbers.
    return {name,
            {{"姓名", "手机", "备注"},
             {"张三", 13800138000.0, "老客户"},
             {"李四", "13901390000", ""},
             {"王五", 13800138000.0, "重复"},
             {"赵六", "17000000000"},
             {"钱七", QVariant(), "没有号码"},
             {"孙八", "18601860000", "a", "b", "c", "d", "e", "f"},
             {},
             {"周九", " 13301330000 ", "空格"},
             {"吴十", "18601860000"}}};
}

// The customer list with its numbers as people write them: a landline among them.
Sheet WrittenCustomers()
{
    // The numbers are written with a country code, a leading apostrophe, dashes, full-width
    // digits, float notation or 0086; one row holds a landline.
    return {QStringLiteral("客户"),
            {{"姓名", "手机", "备注"},
             {"张三", "+86 138 0013 8000", "老客户"},
             {"李四", "'13901390000", ""},
             {"王五", "138-0013-8000", "重复"},
             {"赵六", "010-12345678"},
             {"孙八", QStringLiteral("１８６０１８６００００"), "a"},
             {"周九", "1.3301330000E10", "浮点"},
             {"吴十", "0086 186 0186 0000"}}};
}

struct Run {
    // The value stays -1 when the run timed out or crashed, so such a run fails any comparison
    // with 0, 1 or 2.
    int status = -1;
    QString out;
    QString err;
    // The stderr lines that give a reason (progress lines name a step instead).
    QStringList Reasons() const
    {
        QStringList lines;
        // Progress lines lack the prefix, so only prefixed lines count as reasons.
        for (const QString& line : err.split('\n'))
            if (line.startsWith("vorka-batch: "))
                lines << line;
        return lines;
    }
};

// Takes a copy, so the caller's list keeps its order.
QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TestBatch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void badInputFailsAloneAndLeavesNothing_data();
    void badInputFailsAloneAndLeavesNothing();
    void missingStoreIsTold();
    void unreadableStoreIsTold_data();
    void unreadableStoreIsTold();
    void options_data();
    void options();
    void nameWithLineBreakStaysOnOneLine();
    void resultsAfterTheLastUsedColumn_data();
    void resultsAfterTheLastUsedColumn();
    void agreesWithTheWindowsExport_data();
    void agreesWithTheWindowsExport();
    void numbersAsWritten();
    void summaryPicture();
    void dataFromTheFourthWorksheet();
    void reasonsInTheLocalesLanguage_data();
    void reasonsInTheLocalesLanguage();
    void currentSegmentsTakeTodaysCarriers();
    void interruptedRunLeavesNothingHalf_data();
    void interruptedRunLeavesNothingHalf();
    void unwritableTargetFolder_data();
    void unwritableTargetFolder();

private:
    // Runs vorka-batch in the work folder under `lang` (no other locale variable set), with the store of
    // `programFolder` (the test store when empty).
    Run Batch(const QStringList& args, const QString& lang = QStringLiteral("C.UTF-8"),
              const QString& programFolder = QString()) const;
    QString Make(const QString& name, const QList<Sheet>& sheets) const;
    QStringList Files() const;

    QTemporaryDir programFolder_;
    std::unique_ptr<QTemporaryDir> work_;
};

void TestBatch::initTestCase()
{
    QVERIFY(programFolder_.isValid() && WorkbookFixture::UseProgramFolder(programFolder_.path()));
    QVERIFY(QDir(programFolder_.path()).mkpath("Data"));
    // The store is made with the name and key length that TDataManager gives the program's own
    // store, in the shared program folder's Data.
    TDataManager store(TDataManager::kStoreName, TDataManager::StoreKeyLength());
    QVERIFY(store.ExecSql("create table tbl_mob (province text, city text, number text, card text)"));
    for (const QStringList& s : kSegments)
        QVERIFY(store.ExecSql(
            QStringLiteral("insert into tbl_mob values ('%1','%2','%3','%4')").arg(s[1], s[2], s[0], s[3])));
}

void TestBatch::init()
{
    work_ = std::make_unique<QTemporaryDir>();
    QVERIFY(work_->isValid());
}

Run TestBatch::Batch(const QStringList& args, const QString& lang, const QString& programFolder) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Each child gets the shared test store unless the test passes another program folder.
    env.insert("VORKA_APP_DIR", programFolder.isEmpty() ? programFolder_.path() : programFolder);
    // These variables take precedence over LANG, so removing them leaves LANG alone to choose the
    // message language.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        env.remove(name);
    env.insert("LANG", lang);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(work_->path());
    process.start(QStringLiteral(VORKA_BIN_DIR "/vorka-batch"), args);
    Run run;
    // A run still going after two minutes comes back with status -1 and no output.
    if (!process.waitForFinished(120000))
        return run;
    // A crash also leaves -1, so only a normal exit carries the program's own code.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString TestBatch::Make(const QString& name, const QList<Sheet>& sheets) const
{
    const QString path = work_->filePath(name);
    QString error;
    // A failed write is only warned about; the test then sees the missing file through what the
    // program does.
    if (!WorkbookFixture::Write(path, sheets, &error))
        qWarning("cannot write %s: %s", qPrintable(path), qPrintable(error));
    return path;
}

// Every file below the work folder, relative to it.
QStringList TestBatch::Files() const
{
    QStringList files;
    QDirIterator it(work_->path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(work_->path()).relativeFilePath(it.next());
    return Sorted(files);
}

// Each bad input next to a good workbook: the bad one gets one line with its reason and no result, the
// good one is still done, and the status is 1.
void TestBatch::badInputFailsAloneAndLeavesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("done");   // the workbook that is still done
    QTest::addColumn<QString>("result"); // its result
    // In most rows inputs[1] is the bad workbook; its bytes, if it has any, must be unchanged
    // after the run.
    const QStringList pair{"good.xlsx", "bad.xlsx"};
    QTest::newRow("missing file") << "missing" << pair << "bad.xlsx: no such file"
                                  << "good.xlsx"
                                  << "归属地_good.xlsx";
    QTest::newRow("damaged workbook") << "damaged" << pair << "bad.xlsx: cannot read the workbook"
                                      << "good.xlsx"
                                      << "归属地_good.xlsx";
    QTest::newRow("no number column") << "words" << pair << "bad.xlsx: no column of mobile numbers"
                                      << "good.xlsx"
                                      << "归属地_good.xlsx";
    QTest::newRow("header only") << "header" << pair << "bad.xlsx: worksheet 1 holds no rows below its header"
                                 << "good.xlsx"
                                 << "归属地_good.xlsx";
    QTest::newRow("pipe") << "pipe" << pair << "bad.xlsx: is a pipe or device, not a workbook file"
                          << "good.xlsx"
                          << "归属地_good.xlsx";
    // 300 characters plus the extension go past the usual 255-byte limit on a file name, so only
    // the end of the reason is matched.
    QTest::newRow("name too long") << "long" << QStringList{"good.xlsx", QString(300, 'n') + ".xlsx"}
                                   << ": the file name is longer than the system allows"
                                   << "good.xlsx"
                                   << "归属地_good.xlsx";
    // A worksheet has 16384 columns; a header that fills all of them leaves no room for the 4
    // result columns.
    QTest::newRow("no column left for the results")
        << "fullwidth" << pair
        << "bad.xlsx: cannot write {work}/归属地_bad.xlsx: worksheet 1 of bad.xlsx already "
           "uses its last column (16384); there is no room for the 4 result columns"
        << "good.xlsx"
        << "归属地_good.xlsx";
    // Only the third row is this wide: 16381 cells plus 4 results would need column 16385, one
    // past the last.
    QTest::newRow("a later row reaching the last columns")
        << "widerow" << pair
        << "bad.xlsx: cannot write {work}/归属地_bad.xlsx: worksheet 1 of bad.xlsx already "
           "uses its last column (16384); there is no room for the 4 result columns"
        << "good.xlsx"
        << "归属地_good.xlsx";
    // A folder already has the result's name, so the result cannot be written there.
    QTest::newRow("target is a folder") << "blocked" << pair << "bad.xlsx: the result"
                                        << "good.xlsx"
                                        << "归属地_good.xlsx";
    // The second workbook is named as the first one's result would be: the first one may not replace it.
    QTest::newRow("result would replace a given workbook")
        << "input" << QStringList{"good.xlsx", "归属地_good.xlsx"}
        << "good.xlsx: the result {work}/归属地_good.xlsx would replace a workbook"
        << "归属地_good.xlsx"
        << "归属地_归属地_good.xlsx";
}

void TestBatch::badInputFailsAloneAndLeavesNothing()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, inputs);
    QFETCH(QString, reason);
    QFETCH(QString, done);
    QFETCH(QString, result);
    Make("good.xlsx", {Customers()});
    const QString bad = work_->filePath(inputs[1]);
    // Each kind turns inputs[1] into its own bad input; for "missing" and "long" nothing is made
    // at all.
    if (kind == "damaged") {
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A zip signature followed by plain text looks like a workbook but cannot be read as one.
        file.write("PK\x03\x04 not a workbook");
    } else if (kind == "words") {
        // The column mixes a 10-digit number with an 11-digit one, and the expected reason is that
        // no column of mobile numbers is found.
        Make(inputs[1], {{"s", {{"姓名", "电话"}, {"张三", "138-0013-800"}, {"李四", "13800138000"}}}});
    } else if (kind == "header") {
        Make(inputs[1], {{"s", {{"姓名", "手机", "备注"}}}});
    } else if (kind == "blocked") {
        Make(inputs[1], {Customers()});
        QVERIFY(QDir(work_->path()).mkdir("归属地_bad.xlsx"));
    } else if (kind == "pipe") {
        // A named pipe takes the workbook's place; the byte checks below test isFile first,
        // because opening a pipe with no writer would wait for one.
        QVERIFY(::mkfifo(QFile::encodeName(bad).constData(), 0600) == 0);
    } else if (kind == "fullwidth") {
        QVariantList header{"姓名", "手机"}, row{"张三", "13800138000"};
        // Pads the header and the row to 16384 cells, every column a worksheet has.
        while (header.size() < 16384)
            header << "列", row << "x";
        Make(inputs[1], {{"s", {header, row}}});
    } else if (kind == "widerow") {
        QVariantList wide{"李四", "13901390000"};
        while (wide.size() < 16381)
            wide << "x";
        Make(inputs[1], {{"s", {{"姓名", "手机"}, {"张三", "13800138000"}, wide}}});
    } else if (kind == "input") {
        Make(inputs[1], {{"s", {{"姓名", "手机"}, {"我", "13800138000"}}}});
    }
    // The file list before the run; afterwards it may differ only by the one result.
    const QStringList before = Files();
    // The bad file's bytes, or empty for a missing file, a pipe or a folder, so the run can be
    // shown to leave them as they were.
    const QByteArray badBytes = [&] {
        QFile file(bad);
        return QFileInfo(bad).isFile() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    const Run run = Batch(inputs);
    QCOMPARE(run.status, 1);
    const QStringList reasons = run.Reasons();
    QCOMPARE(reasons.size(), 1);
    // {work} stands for the work folder's path, which is different on each run.
    QVERIFY2(reasons[0].contains(QString(reason).replace("{work}", work_->path())), qPrintable(run.err));
    QVERIFY2(run.out.startsWith(done + ": "), qPrintable(run.out));
    // Standard output holds exactly one line: the summary of the workbook that was done.
    QCOMPARE(run.out.count('\n'), 1);
    QCOMPARE(Files(), Sorted(before + QStringList{result}));
    QFile again(bad);
    QCOMPARE(QFileInfo(bad).isFile() && again.open(QIODevice::ReadOnly) ? again.readAll() : QByteArray(),
             badBytes);
}

void TestBatch::missingStoreIsTold()
{
    Make("good.xlsx", {Customers()});
    QTemporaryDir emptyFolder;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The program folder is empty, so there is no store under Data.
    env.insert("VORKA_APP_DIR", emptyFolder.path());
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(work_->path());
    process.start(QStringLiteral(VORKA_BIN_DIR "/vorka-batch"), {"good.xlsx"});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 1);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(err.contains("the segment store " + emptyFolder.path() + "/Data/hddata.db is missing"),
             qPrintable(err));
    QCOMPARE(Files(), QStringList{"good.xlsx"});
    // The missing store is reported without being created.
    QVERIFY(!QFile::exists(emptyFolder.filePath("Data/hddata.db")));
}

void TestBatch::unreadableStoreIsTold_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("told"); // after "vorka-batch: " and the store's path
    QTest::newRow("English") << "C.UTF-8"
                             << " holds no segment table: it is empty or not a segment store";
    QTest::newRow("Chinese") << "zh_CN.UTF-8"
                             << " 中没有号码段表：它是空的或不是号码段数据库";
}

// A store that is no segment store: its reason is told once, in the locale's language; nothing is written.
void TestBatch::unreadableStoreIsTold()
{
    QFETCH(QString, lang);
    QFETCH(QString, told);
    Make("good.xlsx", {Customers()});
    QTemporaryDir program;
    QVERIFY(QDir().mkpath(program.filePath("Data")));
    // An empty file stands where the store belongs: it exists but holds no segment table.
    QFile empty(program.filePath("Data/hddata.db"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    const Run run = Batch({"good.xlsx"}, lang, program.path());
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains(empty.fileName() + told), qPrintable(run.err));
    // The store's path appears once, so the reason is not repeated for each workbook.
    QCOMPARE(run.err.count(empty.fileName()), 1);
    QCOMPARE(Files(), QStringList{"good.xlsx"});
}

// args: the command line ({work} is the work folder); files: the result files expected, each with the
// texts of its worksheet `sheet`; out: lines that standard output must hold.
void TestBatch::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<int>("sheet");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("out");

    // Province, city, short carrier and full carrier, each after a tab, for numbers in the 1380013
    // and 1860186 segments.
    const QString values1380 = "\t北京\t北京\t移动\t中国移动";
    const QString values1860 = "\t广东\t广州\t联通\t中国联通";
    // The results go after column H, the furthest that any row (孙八's) fills.
    const auto upToH = [](QString row) {
        while (row.count('\t') < 7)
            row += '\t';
        return row;
    };
    const QStringList all{"姓名\t手机\t备注",
                          upToH("张三\t13800138000\t老客户") + values1380,
                          upToH("李四\t13901390000") + "\t上海\t上海\t移动\t中国移动",
                          upToH("王五\t13800138000\t重复") + values1380,
                          "赵六\t17000000000",
                          "钱七\t\t没有号码",
                          "孙八\t18601860000\ta\tb\tc\td\te\tf" + values1860,
                          "",
                          upToH("周九\t 13301330000 \t空格") + "\t广东\t深圳\t电信\t中国电信",
                          upToH("吴十\t18601860000") + values1860};
    // Index 0 is the header, so 9 and 3 are the two repeats; removing 9 first keeps index 3
    // pointing at the right row.
    QStringList deduped = all;
    deduped.removeAt(9); // 吴十 repeats 孙八's number
    deduped.removeAt(3); // 王五 repeats 张三's

    // 9 rows, 7 numbers, 6 found and 1 not found (17000000000). The line goes on after this, so
    // only its start is matched.
    QTest::newRow("beside the workbook")
        << QStringList{"a.xlsx"} << 0 << QStringList{"归属地_a.xlsx"} << 1 << all
        << QStringList{"a.xlsx: 9 rows, 7 numbers (0 normalised), 6 resolved, 1 unresolved, "
                       "0 duplicates removed, "};
    // --dedupe removes 2 of the 7 numbers, leaving 5, of which 4 are found.
    QTest::newRow("dedupe") << QStringList{"--dedupe", "a.xlsx"} << 0 << QStringList{"归属地_a.xlsx"} << 1
                            << deduped
                            << QStringList{
                                   "a.xlsx: 9 rows, 5 numbers (0 normalised), 4 resolved, 1 unresolved, "
                                   "2 duplicates removed, "};
    QTest::newRow("output file") << QStringList{"--output", "result.xlsx", "a.xlsx"} << 0
                                 << QStringList{"result.xlsx"} << 1 << all
                                 << QStringList{"-> {work}/result.xlsx"};
    // An output file in a folder that does not exist fails with status 1 and writes nothing.
    QTest::newRow("output file in a missing folder")
        << QStringList{"--output", "out/result.xlsx", "a.xlsx"} << 1 << QStringList() << 1 << QStringList()
        << QStringList();
    // An existing folder given to --output for one workbook holds the result under its default
    // name.
    QTest::newRow("output folder for one workbook")
        << QStringList{"--output", ".", "a.xlsx"} << 0 << QStringList{"归属地_a.xlsx"} << 1 << all
        << QStringList{"-> {work}/归属地_a.xlsx"};
    // With two workbooks, --output names a folder, which is created here; each result keeps its
    // default name inside it.
    QTest::newRow("output folder") << QStringList{"--output=new", "a.xlsx", "b.xlsx"} << 0
                                   << QStringList{"new/归属地_a.xlsx", "new/归属地_b.xlsx"} << 1 << all
                                   << QStringList{"a.xlsx: 9 rows", "b.xlsx: 9 rows"};
    // Worksheet 2 of a.xlsx holds a single number stored as a number cell, and that worksheet is
    // what the copy shows.
    QTest::newRow("sheet") << QStringList{"--sheet", "2", "a.xlsx"} << 0 << QStringList{"归属地_a.xlsx"} << 2
                           << QStringList{"号码", "13800138000" + values1380}
                           << QStringList{"a.xlsx: 1 rows, 1 numbers (0 normalised), 1 resolved"};
    QTest::newRow("sheet that does not exist")
        << QStringList{"--sheet", "3", "a.xlsx"} << 1 << QStringList() << 1 << QStringList() << QStringList();
    // Totals over both deduplicated workbooks: 2 × 9 rows, 2 × 5 numbers and 2 × 4 found. By
    // province, 广东 has 4 (two per workbook), 上海 2 and 北京 2; by carrier, 移动 has 4, 电信 2 and 联通 2.
    QTest::newRow("stats")
        << QStringList{"--stats", "--dedupe", "a.xlsx", "b.xlsx"} << 0
        << QStringList{"归属地_a.xlsx", "归属地_b.xlsx"} << 1 << deduped
        << QStringList{"total: 2 workbooks, 18 rows, 10 numbers (0 normalised), 8 resolved, 2 unresolved, "
                       "4 duplicates removed\n"
                       "by province:\n  广东\t4\n  上海\t2\n  北京\t2\n"
                       "by carrier:\n  移动\t4\n  电信\t2\n  联通\t2\n"};
    // A single missing workbook gives status 1, not 2, because the command line itself is valid.
    QTest::newRow("only a missing workbook")
        << QStringList{"nothere.xlsx"} << 1 << QStringList() << 1 << QStringList() << QStringList();
    QTest::newRow("help")
        << QStringList{"--help"} << 0 << QStringList() << 1 << QStringList()
        << QStringList{
               "usage: vorka-batch [--dedupe] [--output PATH] [--sheet N] [--stats] [--strict-numbers]\n"
               "                   [--summary FILE.png] WORKBOOK..."};
    // An unknown option, or no workbook at all, is a usage error with status 2, and nothing is
    // written.
    QTest::newRow("unknown option") << QStringList{"--fast", "a.xlsx"} << 2 << QStringList() << 1
                                    << QStringList() << QStringList();
    QTest::newRow("no workbook") << QStringList{"--dedupe"} << 2 << QStringList() << 1 << QStringList()
                                 << QStringList();
}

void TestBatch::options()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QStringList, results);
    QFETCH(int, sheet);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, out);
    // a.xlsx gets a second worksheet so that --sheet 2 has something to read.
    const Sheet second{"第二", {{"号码"}, {13800138000.0}}};
    Make("a.xlsx", {Customers(), second});
    Make("b.xlsx", {Customers()});

    const Run run = Batch(args);
    QVERIFY2(run.status == status, qPrintable(run.err));
    for (QString line : out) {
        line.replace("{work}", work_->path());
        QVERIFY2(run.out.contains(line), qPrintable(line + "\nnot in\n" + run.out));
    }
    QStringList expected{"a.xlsx", "b.xlsx"};
    expected += results;
    // Files lists every file, so any extra file, a left-over part file for one, fails the
    // comparison.
    QCOMPARE(Files(), Sorted(expected));
    for (const QString& result : results)
        QCOMPARE(WorkbookFixture::Texts(WorkbookFixture::Dump(work_->filePath(result)), sheet), rows);
}

// One line per workbook, whatever its name holds; the name is written escaped, not split.
void TestBatch::nameWithLineBreakStaysOnOneLine()
{
    // One name holds a line break and a backslash; the other holds a line break and has no number
    // column.
    Make("两\n行\\.xlsx", {Customers()});
    Make("坏\n的.xlsx", {{"s", {{"姓名", "电话"}, {"张三", "1380013800"}}}});
    const Run run = Batch({"两\n行\\.xlsx", "坏\n的.xlsx"});
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out.count('\n'), 1);
    // Line breaks are written as \n and backslashes are doubled, so each name stays on one output
    // line.
    QVERIFY2(run.out.startsWith("两\\n行\\\\.xlsx: "), qPrintable(run.out));
    QVERIFY2(run.out.contains("归属地_两\\n行\\\\.xlsx"), qPrintable(run.out));
    QCOMPARE(run.Reasons().size(), 1);
    QVERIFY2(run.Reasons()[0].startsWith("vorka-batch: 坏\\n的.xlsx: "), qPrintable(run.err));
}

void TestBatch::resultsAfterTheLastUsedColumn_data()
{
    QTest::addColumn<QList<QVariantList>>("rows");
    QTest::addColumn<int>("firstResult"); // 0-based column of the province
    QTest::newRow("a later row wider than the header and the first")
        << QList<QVariantList>{{"姓名", "手机"},
                               {"张三", "13800138000"},
                               {"李四", "13901390000", "c", "d", "e"}}
        << 5;
    QTest::newRow("the header widest") << QList<QVariantList>{{"姓名", "手机", "备注", "来源"},
                                                              {"张三", "13800138000"},
                                                              {"李四", "13901390000", "c"}}
                                       << 4;
    QTest::newRow("the last row widest, with gaps")
        << QList<QVariantList>{{"姓名", "手机"},
                               {"张三", "13800138000"},
                               {"李四", "13901390000"},
                               {"王五", "18601860000", QVariant(), QVariant(), QVariant(), QVariant(), "g"}}
        << 7;
}

// The results go after the furthest cell any row uses: every cell of the user's is still there.
void TestBatch::resultsAfterTheLastUsedColumn()
{
    QFETCH(QList<QVariantList>, rows);
    QFETCH(int, firstResult);
    Make("wide.xlsx", {{"s", rows}});
    const Run run = Batch({"--output", "out.xlsx", "wide.xlsx"});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    const QStringList written = WorkbookFixture::Texts(WorkbookFixture::Dump(work_->filePath("out.xlsx")), 1);
    QCOMPARE(written.size(), rows.size());
    for (int r = 1; r < rows.size(); ++r) {
        const QStringList cells = written[r].split('\t');
        // Every data row reaches the widest row's width plus exactly 4 result cells, however wide
        // the row itself is.
        QCOMPARE(cells.size(), firstResult + 4);
        for (int c = 0; c < rows[r].size(); ++c)
            QCOMPARE(cells[c], rows[r][c].toString());
        const QString number = rows[r][1].toString();
        // The expected province by prefix, from the test store: 138 is 北京, 139 is 上海, and the
        // others are 广东.
        const QString province = number.startsWith("138")   ? "北京"
                                 : number.startsWith("139") ? "上海"
                                                            : "广东";
        QCOMPARE(cells[firstResult], province);
    }
}

void TestBatch::agreesWithTheWindowsExport_data()
{
    QTest::addColumn<bool>("dedupe");
    QTest::addColumn<bool>("written"); // numbers as people write them
    QTest::newRow("looked up") << false << false;
    QTest::newRow("looked up and repeats removed") << true << false;
    QTest::newRow("numbers as written") << false << true;
    QTest::newRow("numbers as written, repeats removed") << true << true;
}

// The same workbook through the window's path in this process (reading, the grid's columns, lookup,
// filter, export) and through vorka-batch: the two copies agree cell by cell.
void TestBatch::agreesWithTheWindowsExport()
{
    QFETCH(bool, dedupe);
    QFETCH(bool, written);
    // A cover worksheet with one short cell comes first, so both paths must pass over it and read
    // worksheet 2.
    const QString source = Make("list.xlsx", {{"封面", {{"x"}}}, written ? WrittenCustomers() : Customers()});

    TDataManager store(TDataManager::kStoreName, TDataManager::StoreKeyLength());
    std::unique_ptr<TSegmentTable> loaded;
    // Loads the segment table from the same store the batch runs use, and keeps it for the lookup.
    WorkerRun::WaitUntilDone<TLoadMob>(new TLoadMob(&store),
                                       [&loaded](TLoadMob* done) { loaded = done->TakeTable(); });
    const TSegmentTable& segments = *loaded;
    // All four kSegments rows must be loaded.
    QCOMPARE(segments.Count(), int(kSegments.size()));

    TRecordData record;
    {
        bool done = false;
        auto* reader = new TExeclOpr(source, false);
        reader->SetOnDone([&](TWorkerThread* worker) {
            record = static_cast<TExeclOpr*>(worker)->TakeData();
            done = true;
        });
        reader->Start();
        // QTRY keeps processing events, so the reader's completion handler can run and set done; a
        // minute is allowed.
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
    }
    // The cover sheet holds too little text, so the reader settles on worksheet 2.
    QCOMPARE(record.SheetPage, 2);
    TResultGrid grid;
    // The grid's columns come from the record before the lookup runs.
    grid.ShowPage(record.SLData, 1, record.iCol);
    RunWorker(record, [&](TProgressPoster progress, TRecordData data) {
        return new TSearchData(progress, std::move(data), &segments);
    });
    // The batch run removes repeats only with --dedupe, so the window path filters only then.
    if (dedupe)
        RunWorker(record, [&](TProgressPoster progress, TRecordData data) {
            return new TFilterMob(progress, std::move(data));
        });
    const QString windowCopy = work_->filePath("window.xlsx");
    // The outcome is read in the completion handler, on this thread, once the export has ended.
    bool exported = false;
    ProgressWindow progress;
    WorkerRun::WaitUntilDone<TExportToExecl>(
        new TExportToExecl(progress.Poster(), windowCopy, source, std::move(record)),
        [&](TExportToExecl* done) {
            exported = done->Ok();
            record = done->TakeData();
        });
    QVERIFY(exported);

    QStringList args{"--output", "batch.xlsx", "list.xlsx"};
    if (dedupe)
        args.prepend("--dedupe");
    const Run run = Batch(args);
    QVERIFY2(run.status == 0, qPrintable(run.err));
    const QJsonArray fromWindow = WorkbookFixture::Dump(windowCopy);
    const QJsonArray fromBatch = WorkbookFixture::Dump(work_->filePath("batch.xlsx"));
    // Two empty dumps would compare equal, so the window's copy must hold something.
    QVERIFY(!fromWindow.isEmpty());
    QCOMPARE(fromBatch, fromWindow);
}

// Numbers as people write them are looked up, counted as normalised, and kept as written in the copy;
// --strict-numbers takes only 11 plain digits, so the same workbook has no number column.
void TestBatch::numbersAsWritten()
{
    Make("w.xlsx", {WrittenCustomers()});
    const Run run = Batch({"--dedupe", "--stats", "w.xlsx"});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    // After the repeats of two numbers go, 5 numbers are left; 4 of them needed normalising, and
    // the landline is the one not found.
    QVERIFY2(run.out.contains("w.xlsx: 7 rows, 5 numbers (4 normalised), 4 resolved, 1 unresolved, "
                              "2 duplicates removed"),
             qPrintable(run.out));
    QVERIFY2(run.out.contains("by carrier:\n  移动\t2\n  电信\t1\n  联通\t1\n"), qPrintable(run.out));
    // Found numbers keep their written form in the copy, only the result columns are added, and
    // the rows removed as repeats are gone.
    QCOMPARE(WorkbookFixture::Texts(WorkbookFixture::Dump(work_->filePath("归属地_w.xlsx")), 1),
             QStringList({"姓名\t手机\t备注", "张三\t+86 138 0013 8000\t老客户\t北京\t北京\t移动\t中国移动",
                          "李四\t'13901390000\t\t上海\t上海\t移动\t中国移动", "赵六\t010-12345678",
                          QStringLiteral("孙八\t１８６０１８６００００\ta\t广东\t广州\t联通\t中国联通"),
                          "周九\t1.3301330000E10\t浮点\t广东\t深圳\t电信\t中国电信"}));

    const Run strict = Batch({"--strict-numbers", "--output", "strict.xlsx", "w.xlsx"});
    // Under --strict-numbers the cells are not 11 plain digits, so the workbook fails and no copy
    // is written.
    QCOMPARE(strict.status, 1);
    QVERIFY2(strict.err.contains("w.xlsx: no column of mobile numbers"), qPrintable(strict.err));
    QVERIFY(!QFileInfo::exists(work_->filePath("strict.xlsx")));
}

// --summary draws the run's totals; the picture carries its counts, which are those of the lines.
void TestBatch::summaryPicture()
{
    Make("a.xlsx", {Customers()});
    Make("w.xlsx", {WrittenCustomers()});
    const Run run = Batch({"--dedupe", "--summary", "sum.png", "a.xlsx", "w.xlsx"});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    const QImage picture(work_->filePath("sum.png"));
    // The picture is 1280 by 800 pixels and carries its counts as PNG text entries, read here by
    // key.
    QCOMPARE(picture.size(), QSize(1280, 800));
    const QStringList keys{"rows", "numbers", "normalised", "resolved", "unresolved", "duplicates"};
    QStringList counts;
    for (const QString& key : keys)
        counts << picture.text(key);
    // a.xlsx: 9 rows, 5 numbers, 4 resolved, 1 unresolved, 2 removed; w.xlsx: 7, 5 (4), 4, 1, 2.
    QCOMPARE(counts, QStringList({"16", "10", "4", "8", "2", "4"}));
    QCOMPARE(picture.text("Title"), QStringLiteral("2 workbooks"));

    const Run refused = Batch({"--summary", "sum.jpg", "a.xlsx"});
    // A summary name that is not .png is a usage error, status 2.
    QCOMPARE(refused.status, 2);
    const Run unwritable = Batch({"--summary", "missing/sum.png", "a.xlsx"});
    // A summary that cannot be written fails the run with status 1, yet the workbook's result is
    // still written.
    QCOMPARE(unwritable.status, 1);
    QVERIFY2(unwritable.err.contains("cannot write the summary missing/sum.png"), qPrintable(unwritable.err));
    QVERIFY(QFileInfo::exists(work_->filePath("归属地_a.xlsx")));

    // The picture is drawn by a module beside the program: without it the run ends before any work.
    const QByteArray programDir = qgetenv("VORKA_PROGRAM_DIR");
    qputenv("VORKA_PROGRAM_DIR", work_->filePath("nowhere").toUtf8());
    const Run unloaded = Batch({"--summary", "sum2.png", "--output", "b.xlsx", "a.xlsx"});
    const Run unloadedChinese =
        Batch({"--summary", "sum2.png", "--output", "b.xlsx", "a.xlsx"}, "zh_CN.UTF-8");
    if (programDir.isNull())
        qunsetenv("VORKA_PROGRAM_DIR");
    else
        qputenv("VORKA_PROGRAM_DIR", programDir);
    QCOMPARE(unloaded.status, 1);
    QVERIFY2(
        unloaded.err.startsWith("vorka-batch: cannot load " + work_->filePath("nowhere/vorka-summary.so")),
        qPrintable(unloaded.err));
    // The Chinese reason uses a full-width colon after the program's name.
    QVERIFY2(unloadedChinese.err.startsWith("vorka-batch：无法载入 "), qPrintable(unloadedChinese.err));
    // No result is written when the module cannot be loaded.
    QVERIFY(!QFileInfo::exists(work_->filePath("b.xlsx")));
}

// Worksheets 1 to 3 hold a line each and the data starts on worksheet 4: the reason says which
// worksheets are read and names --sheet, which then reads it.
void TestBatch::dataFromTheFourthWorksheet()
{
    const Sheet note{"说明", {{"见第四页"}}};
    Make("late.xlsx", {note, note, note, Customers()});
    // Without --sheet only worksheets 1 to 3 are tried, and each holds too little text, so the run
    // fails and the reason points to --sheet.
    const Run chosen = Batch({"late.xlsx"});
    QCOMPARE(chosen.status, 1);
    QVERIFY2(chosen.err.contains("late.xlsx: worksheet 3 holds no rows below its header; without --sheet "
                                 "the first of worksheets 1 to 3 whose text reaches 100 bytes is read, "
                                 "--sheet N reads worksheet N"),
             qPrintable(chosen.err));
    const Run fourth = Batch({"--sheet", "4", "late.xlsx"});
    QVERIFY2(fourth.status == 0, qPrintable(fourth.err));
    // With --sheet 4 the customer list is read and gives the usual counts.
    QVERIFY2(fourth.out.startsWith("late.xlsx: 9 rows, 7 numbers (0 normalised), 6 resolved"),
             qPrintable(fourth.out));
}

void TestBatch::reasonsInTheLocalesLanguage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("Chinese")
        << "zh_CN.UTF-8"
        << QStringList{"vorka-batch: bad.xlsx: 无法读取工作簿：bad.xlsx 已损坏或不是工作簿",
                       "vorka-batch: gone.xlsx: 文件不存在",
                       "good.xlsx：9 行，7 个号码（0 个按写法规范化），6 个查到，1 个未查到，删除 0 个重号"};
    // The summary goes to standard output and the reasons to standard error, so the check searches
    // both.
    QTest::newRow("English") << "en_US.UTF-8"
                             << QStringList{
                                    "vorka-batch: bad.xlsx: cannot read the workbook: bad.xlsx is "
                                    "damaged or not a workbook",
                                    "vorka-batch: gone.xlsx: no such file",
                                    "good.xlsx: 9 rows, 7 numbers (0 normalised), 6 resolved, 1 unresolved"};
    // Under the C locale only the English missing-file line is checked.
    QTest::newRow("no locale") << "C" << QStringList{"vorka-batch: gone.xlsx: no such file"};
}

void TestBatch::reasonsInTheLocalesLanguage()
{
    QFETCH(QString, lang);
    QFETCH(QStringList, lines);
    Make("good.xlsx", {Customers()});
    QFile bad(work_->filePath("bad.xlsx"));
    QVERIFY(bad.open(QIODevice::WriteOnly) && bad.write("PK\x03\x04 not a workbook") > 0);
    bad.close();
    const Run run = Batch({"good.xlsx", "bad.xlsx", "gone.xlsx"}, lang);
    QCOMPARE(run.status, 1);
    for (const QString& line : lines)
        QVERIFY2((run.err + run.out).contains(line), qPrintable(line + "\nnot in\n" + run.err + run.out));
}

// A store refreshed with today's segments: numbers of prefixes the three fixed lists predate get the
// carrier of today's numbering plan in the copy and in the totals; 170 stays 其他.
void TestBatch::currentSegmentsTakeTodaysCarriers()
{
    QTemporaryDir program;
    QFile csv(program.filePath("segments.csv"));
    QVERIFY(csv.open(QIODevice::WriteOnly));
    // Four segments, with prefixes 199, 166, 173 and 170, that the shared test store lacks; segdb
    // imports them into a new store in this folder.
    csv.write("number,province,city,card\n1990000,广东,广州,中国电信\n1660000,浙江,杭州,中国联通\n"
              "1730000,北京,北京,中国电信\n1700000,上海,上海,中国电信虚拟运营商\n");
    csv.close();
    QProcess segdb;
    segdb.start(QStringLiteral(VORKA_BIN_DIR "/segdb"),
                {"import", csv.fileName(), "--store", program.filePath("Data/hddata.db")});
    // The import must succeed before the batch run can use this store.
    QVERIFY(segdb.waitForFinished(60000) && segdb.exitCode() == 0);

    Make("new.xlsx", {{"s",
                       {{"姓名", "手机"},
                        {"甲", "19900001111"},
                        {"乙", "16600002222"},
                        {"丙", "17300003333"},
                        {"丁", "17000004444"}}}});
    const Run run = Batch({"--stats", "new.xlsx"}, QStringLiteral("C.UTF-8"), program.path());
    QVERIFY2(run.status == 0, qPrintable(run.err));
    // Three numbers count as 电信 and one as 联通.
    QVERIFY2(run.out.contains("by carrier:\n  电信\t3\n  联通\t1\n"), qPrintable(run.out));
    QCOMPARE(WorkbookFixture::Texts(WorkbookFixture::Dump(work_->filePath("归属地_new.xlsx")), 1),
             QStringList({"姓名\t手机", "甲\t19900001111\t广东\t广州\t电信\t中国电信",
                          "乙\t16600002222\t浙江\t杭州\t联通\t中国联通",
                          "丙\t17300003333\t北京\t北京\t电信\t中国电信",
                          "丁\t17000004444\t上海\t上海\t电信\t中国电信虚拟运营商"}));
}

namespace {

// Processes other than this one whose command line holds `text`.
QList<pid_t> ProcessesNaming(const QString& text)
{
    QList<pid_t> found;
    // Each numeric folder in /proc is a process; this test's own entry is skipped.
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        QFile cmdline("/proc/" + entry + "/cmdline");
        // cmdline holds the arguments separated by NUL bytes; a match anywhere in it counts.
        if (number && pid != getpid() && cmdline.open(QIODevice::ReadOnly) &&
            cmdline.readAll().contains(QFile::encodeName(text)))
            found << pid;
    }
    return found;
}

} // namespace

void TestBatch::interruptedRunLeavesNothingHalf_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl-C") << SIGINT;
    QTest::newRow("TERM") << SIGTERM;
    QTest::newRow("HUP") << SIGHUP;
    // SIGKILL cannot be caught, so cleaning up is left to the next run.
    QTest::newRow("kill -9, then the next run") << SIGKILL;
}

// A run stopped while LibreOffice writes the .xls copy: the result is absent or whole, the workbook
// unchanged, and the office, its folder with the workbook's copy and the part file are gone: at once
// for a signal that can be caught, with the next run after kill -9.
void TestBatch::interruptedRunLeavesNothingHalf()
{
    QFETCH(int, signal);
    const QString workbook = Make("good.xls", {Customers()});
    QFile source(workbook);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray before = source.readAll();
    QTemporaryDir temp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VORKA_APP_DIR", programFolder_.path());
    // TMPDIR sends the office folders into a folder the test can watch.
    env.insert("TMPDIR", temp.path());
    const auto start = [&](QProcess& process) {
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(work_->path());
        process.start(QStringLiteral(VORKA_BIN_DIR "/vorka-batch"), {"good.xls"});
    };
    const auto officeFolders = [&] { return QDir(temp.path()).entryList({"vorka-office-*"}, QDir::Dirs); };

    QProcess run;
    start(run);
    // Wait for the export's office run: its folder with the owner's number in it.
    QTRY_VERIFY_WITH_TIMEOUT(run.state() == QProcess::NotRunning ||
                                 (!officeFolders().isEmpty() &&
                                  QFile::exists(temp.filePath(officeFolders().first() + "/owner.pid"))),
                             120000);
    QVERIFY2(run.state() == QProcess::Running, qPrintable(QString::fromUtf8(run.readAllStandardError())));
    // Half a second lets the office get going, so the signal arrives while it works.
    QTest::qWait(500); // the office is starting
    ::kill(pid_t(run.processId()), signal);
    QVERIFY(run.waitForFinished(60000));

    if (signal == SIGKILL) {
        // A killed run leaves its office folder behind; the next run must clear it and still
        // succeed.
        QVERIFY(!officeFolders().isEmpty()); // what a killed run leaves
        QProcess next;
        start(next);
        QVERIFY(next.waitForFinished(180000));
        QCOMPARE(next.exitCode(), 0);
    } else {
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        // A caught signal ends the run normally with 128 plus the signal number: 130 for SIGINT,
        // 143 for SIGTERM.
        QCOMPARE(run.exitCode(), 128 + signal);
        QVERIFY(QString::fromUtf8(run.readAllStandardError()).contains("vorka-batch: stopped by a signal"));
    }
    QCOMPARE(officeFolders(), QStringList());
    // Processes the office started have the temporary path on their command line; all of them must
    // be gone within 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(ProcessesNaming(temp.path()), QList<pid_t>(), 20000);
    const QStringList files = Files();
    // The result is either absent or whole; nothing half-written may remain.
    QVERIFY2(files == QStringList{"good.xls"} || files == QStringList({"good.xls", "归属地_good.xls"}),
             qPrintable(files.join(", ")));
    // Partial writes are hidden files whose names hold .part; none may be left.
    QVERIFY(QDir(work_->path()).entryList({".*.part*"}, QDir::Files | QDir::Hidden).isEmpty());
    if (files.size() == 2)
        QVERIFY(WorkbookFixture::Texts(WorkbookFixture::Dump(work_->filePath("归属地_good.xls")), 1).size() >=
                9);
    QVERIFY(source.seek(0));
    // The source workbook's bytes are the same as before the run.
    QCOMPARE(source.readAll(), before);
}

void TestBatch::unwritableTargetFolder_data()
{
    QTest::addColumn<QString>("options"); // for the folder's file system
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("reason");
    // A 4 KB tmpfs is too small for the result, so the write fails with the no-space error.
    QTest::newRow("full disk") << "size=4k" << 0 << "No space left on device";
    // A read-only mount refuses any new file.
    QTest::newRow("read-only folder") << "size=1m" << int(MS_RDONLY) << "is not writable";
}

// The result cannot be written: the reason is told, the status is 1 and nothing is left in the folder.
void TestBatch::unwritableTargetFolder()
{
    QFETCH(QString, options);
    QFETCH(int, flags);
    QFETCH(QString, reason);
    Make("good.xlsx", {Customers()});
    const QString folder = work_->filePath("mounted");
    QVERIFY(QDir().mkpath(folder));
    // Mounting needs root; without it the test is skipped, not failed.
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", (unsigned long)flags,
                options.toLatin1().constData()) != 0)
        QSKIP("mounting a small file system needs root");
    // A lazy unmount runs on every way out of the test, so a failed check does not leave the mount
    // behind.
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); });
    const Run run = Batch({"--output", folder + "/result.xlsx", "good.xlsx"});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.Reasons().size() == 1 && run.Reasons()[0].contains(reason), qPrintable(run.err));
    // Nothing may remain in the mounted folder, hidden files included.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

QTEST_MAIN(TestBatch)
#include "tst_batch.moc"

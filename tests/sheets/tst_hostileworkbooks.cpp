// Damaged and hostile .xlsx workbooks: what a workbook declares is held to the limits of the format,
// markup that other programs would refuse is never read in part nor copied into a result, and ZIP
// entries that climb out of their folder are left out of the copy.
#ifndef Q_MOC_RUN // moc does not read its raw string literals
#include "FuzzSupport.h"
#endif

#include "sheets/TBuiltinWorkbookEngine.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <zip.h>

namespace {

using TEntries = FuzzSupport::TEntries;

const QByteArray kSheetHead = R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
const QByteArray kSheetTail = "</sheetData></worksheet>";

QByteArray Sheet(const QByteArray& rows)
{
    return kSheetHead + rows + kSheetTail;
}

QByteArray SharedStrings(const QByteArray& items)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
           items + "</sst>";
}

TEntries With(const QByteArray& part, const QByteArray& contents)
{
    TEntries entries = FuzzSupport::WorkbookParts();
    bool replaced = false;
    for (auto& [name, data] : entries)
        if (name == part)
            data = contents, replaced = true;
    if (!replaced)
        entries.emplace_back(part, contents);
    return entries;
}

QStringList EntryNames(const QString& path)
{
    QStringList names;
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!archive)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names << QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), 0));
    zip_discard(archive);
    return names;
}

TSheetChanges FourTexts()
{
    TSheetChanges changes;
    changes.firstCol = 3;
    changes.writes = {{2, {"广东", "广州", "移动", "GSM"}}};
    return changes;
}

} // namespace

class TestHostileWorkbooks : public QObject {
    Q_OBJECT
private slots:
    void refusedOnReading_data();
    void refusedOnReading();
    void refusedOnCopying_data();
    void refusedOnCopying();
    void climbingEntriesLeftOut();
    void notAWorkbookFile_data();
    void notAWorkbookFile();
    void leftoversOfKilledRunsRemoved();

private:
    QString Write(const QString& name, const TEntries& entries);
    QTemporaryDir dir_;
};

QString TestHostileWorkbooks::Write(const QString& name, const TEntries& entries)
{
    const QString path = dir_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(FuzzSupport::StoredZip(entries)) < 0)
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestHostileWorkbooks::refusedOnReading_data()
{
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("reason");
    const QByteArray sheet = "xl/worksheets/sheet1.xml";
    const QByteArray strings = "xl/sharedStrings.xml";
    QTest::newRow("shared text of 50,000 characters")
        << strings << SharedStrings("<si><t>" + QByteArray(50000, 'x') + "</t></si>")
        << "shared text 0 is longer than the 32767 characters a cell can hold";
    QTest::newRow("inline text of 40,000 characters")
        << sheet << Sheet(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>)" + QByteArray(40000, 'y') + "</t></is></c></row>")
        << "a cell of row 1 holds more than the 32767 characters a cell can hold";
    QTest::newRow("a row past the last row of a sheet")
        << sheet << Sheet(R"(<row r="1048577"><c r="A1048577"><v>1</v></c></row>)")
        << "row numbers out of order or out of range";
    QTest::newRow("cells at both far corners")
        << sheet << Sheet(R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="1048576"><c r="XFD1048576"><v>2</v></c></row>)")
        << "its 1048576 rows up to column 16384 would make more text than this program can hold";
    QTest::newRow("raw bytes that are not UTF-8")
        << sheet << Sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>\xff\xfe</t></is></c></row>")
        << "the text is not UTF-8";
    QTest::newRow("a zero byte") << sheet
                                 << Sheet(QByteArray("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a") + '\0' +
                                          "b</t></is></c></row>")
                                 << "a zero byte";
    QTest::newRow("an encoded surrogate")
        << sheet << Sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>\xed\xa0\x80</t></is></c></row>")
        << "a character that XML does not allow";
    QTest::newRow("a surrogate in shared text")
        << strings << SharedStrings("<si><t>\xed\xb0\x80</t></si>") << "a character that XML does not allow";
    QTest::newRow("a broken declaration")
        << sheet << QByteArray(kSheetHead).replace(R"(version="1.0")", "version=1.0") + kSheetTail
        << "a damaged XML declaration";
    QTest::newRow("shared text index out of range")
        << sheet << Sheet(R"(<row r="1"><c r="A1" t="s"><v>7</v></c></row>)")
        << "a cell of row 1 names shared text 7, but there are only 3";
}

// Each is refused with its reason; nothing of the sheet is read.
void TestHostileWorkbooks::refusedOnReading()
{
    QFETCH(QByteArray, part);
    QFETCH(QByteArray, contents);
    QFETCH(QString, reason);
    const QString path = Write("hostile.xlsx", With(part, contents));
    TBuiltinWorkbookEngine engine;
    QStringList rows{"left from before"};
    QString error;
    QCOMPARE(engine.ReadSheet(path, 1, rows, error), EngineResult::Failed);
    QVERIFY2(error.startsWith("hostile.xlsx is damaged or not a workbook") && error.contains(reason),
             qPrintable(error));
    QVERIFY(rows.isEmpty());
}

void TestHostileWorkbooks::refusedOnCopying_data()
{
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("reason");
    QTest::newRow("damaged content types")
        << QByteArray("[Content_Types].xml")
        << QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml")")
        << "its part [Content_Types].xml is not well-formed";
    QTest::newRow("a part with a zero byte")
        << QByteArray("docProps/app.xml") << QByteArray("<Properties>a") + '\0' + QByteArray("b</Properties>")
        << "its part docProps/app.xml is not well-formed";
    QTest::newRow("a part that is not UTF-8")
        << QByteArray("docProps/core.xml") << QByteArray("<core>\xc0\xaf</core>")
        << "its part docProps/core.xml is not well-formed";
    QTest::newRow("a sheet with a control character")
        << QByteArray("xl/worksheets/sheet1.xml")
        << Sheet("<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>\x01</t></is></c></row>")
        << "a control character that XML does not allow";
}

// The copy is refused and no file is left where it would have gone.
void TestHostileWorkbooks::refusedOnCopying()
{
    QFETCH(QByteArray, part);
    QFETCH(QByteArray, contents);
    QFETCH(QString, reason);
    QTemporaryDir out;
    const QString path = Write("hostile.xlsx", With(part, contents));
    TBuiltinWorkbookEngine engine;
    QString error;
    QCOMPARE(engine.WriteCopy(path, FourTexts(), out.filePath("copy.xlsx"), error), EngineResult::Failed);
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestHostileWorkbooks::climbingEntriesLeftOut()
{
    TEntries entries = FuzzSupport::WorkbookParts();
    entries.emplace_back("../../outside.txt", "climbs out");
    entries.emplace_back("/etc/absolute.txt", "absolute");
    entries.emplace_back("xl/media/..\\..\\back.txt", "climbs out with backslashes");
    const QString path = Write("climbing.xlsx", entries);
    const QString copy = dir_.filePath("climbing-copy.xlsx");
    TBuiltinWorkbookEngine engine;
    QString error;
    QCOMPARE(engine.WriteCopy(path, FourTexts(), copy, error), EngineResult::Done);
    const QStringList names = EntryNames(copy);
    QVERIFY(names.contains("xl/worksheets/sheet1.xml"));
    for (const QString& name : names)
        QVERIFY2(!name.contains("..") && !name.startsWith('/'), qPrintable(name));
    QStringList rows;
    QCOMPARE(engine.ReadSheet(copy, 1, rows, error), EngineResult::Done);
    QCOMPARE(rows.value(1), QStringLiteral("张三\t13800138000\t广东\t广州\t移动\tGSM"));
}

void TestHostileWorkbooks::notAWorkbookFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("pipe") << "pipe" << "is not a file but a folder, pipe or device";
    QTest::newRow("device") << "device" << "is not a file but a folder, pipe or device";
    QTest::newRow("folder") << "folder" << "is not a file but a folder, pipe or device";
    QTest::newRow("name too long") << "long" << "is longer than the system allows";
    QTest::newRow("missing") << "missing" << "does not exist";
}

// Each is told for what it is, and reading never waits on a pipe.
void TestHostileWorkbooks::notAWorkbookFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QString path = dir_.filePath(kind + ".xlsx");
    if (kind == "pipe")
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 || errno == EEXIST);
    else if (kind == "device")
        path = "/dev/null";
    else if (kind == "folder")
        QVERIFY(QDir(dir_.path()).mkpath(kind + ".xlsx"));
    else if (kind == "long")
        path = dir_.filePath(QString(300, 'n') + ".xlsx");
    TBuiltinWorkbookEngine engine;
    QStringList rows;
    QString error;
    QCOMPARE(engine.ReadSheet(path, 1, rows, error), EngineResult::Failed);
    QVERIFY2(error.contains(reason), qPrintable(error));
}

// Part files of a process that is gone are removed when the next copy is written into their folder;
// those of a running process and files of other programs stay.
void TestHostileWorkbooks::leftoversOfKilledRunsRemoved()
{
    QTemporaryDir out;
    const QString path = Write("source.xlsx", FuzzSupport::WorkbookParts());
    const qint64 gone = 4194303; // above any process number this system hands out by default
    const QString mine = QString::number(QCoreApplication::applicationPid());
    const QStringList stale{".copy.xlsx.vorka-" + QString::number(gone) + "-1f.part",
                            ".copy.xlsx.vorka-" + QString::number(gone) + "-2e.part.Ab12Cd"};
    const QStringList kept{".copy.xlsx.vorka-" + mine + "-3d.part", "notes.part", ".other.vorka-x.part"};
    for (const QString& name : stale + kept) {
        QFile file(out.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    TBuiltinWorkbookEngine engine;
    QString error;
    QCOMPARE(engine.WriteCopy(path, FourTexts(), out.filePath("copy.xlsx"), error), EngineResult::Done);
    QStringList expected = kept + QStringList{"copy.xlsx"};
    expected.sort();
    QStringList left = QDir(out.path()).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    QCOMPARE(left, expected);
}

QTEST_GUILESS_MAIN(TestHostileWorkbooks)
#include "tst_hostileworkbooks.moc"

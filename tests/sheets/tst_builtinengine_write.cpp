/*
 * Checks that the built-in engine writes a changed copy of a workbook that reads back as expected
 * and leaves every untouched part alone. Each slot builds a TSheetChanges (target sheet, first
 * written column, rows of texts, rows to delete) and hands it to WriteCopy with either a file path
 * or a TMemoryCopySink. It then reads the result back through the engine, through the raw package
 * parts, or through openpyxl in python3 or soffice. Copies land in the shared temporary folder
 * `dir`, and libreOfficeOpensCopies reads out.xlsx and over.xlsx written by two earlier slots, so
 * it relies on Qt running slots in declaration order.
 */
#include "sheets/TBuiltinWorkbookEngine.h"
#include "sheets/TMemoryCopySink.h"
#include "sheets/TXlsxCopyWriter.h"
#include "sheets/TXlsxPackage.h"
#include "sheets/TXlsxWorkbookInfo.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <map>

namespace {

QString Fixture(const QString& name)
{
    return QStringLiteral(VORKA_SHEET_FIXTURES "/") + name;
}

// Maps every part name of the package to its bytes. A package that fails to open gives an empty
// map, which the size comparison then catches. A part that fails to read still gets an entry
// through operator[], holding whatever Read left in it.
std::map<QString, QByteArray> Parts(const QString& path)
{
    std::map<QString, QByteArray> parts;
    TXlsxPackage package;
    QString error;
    if (!package.Open(path, error))
        return parts;
    for (const QString& name : package.PartNames())
        package.Read(name, parts[name], error);
    return parts;
}

// Reads one sheet through the engine and drops the result and the error, so a failed read shows up
// only as rows that differ from those expected.
QStringList Read(const QString& path, int sheet)
{
    TBuiltinWorkbookEngine engine;
    QStringList rows;
    QString error;
    engine.ReadSheet(path, sheet, rows, error);
    return rows;
}

// Splits a tab-separated row into cells and appends empty ones up to width, never cutting a longer
// row. A two-cell row padded to width 8 gives eight cells, the last six empty, so columns F to H
// can be set by index 5 to 7.
QStringList Padded(const QString& row, int width)
{
    QStringList cells = row.split(QLatin1Char('\t'));
    while (cells.size() < width)
        cells.append(QString());
    return cells;
}

// Runs a Python snippet with Debian's Python (openpyxl); returns its output, or "exit N: ..." on failure.
QString Python(const QString& code, const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), code} + args);
    // waitForFinished counts milliseconds, so a snippet gets two minutes. The output is trimmed so
    // the line break that print adds does not enter the comparison.
    p.waitForFinished(120000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    // A nonzero exit comes back as the returned text, with its code and standard error, so the
    // QCOMPARE that follows prints the Python error instead of a bare mismatch.
    if (p.exitCode() != 0)
        return QStringLiteral("exit %1: %2")
            .arg(p.exitCode())
            .arg(QString::fromUtf8(p.readAllStandardError()));
    return out;
}

// Changes to sheet 1 starting at column 6 (F): rows 2 to 13 get three texts and an empty fourth,
// row 20 is created, and rows 3, 6 and 7 are deleted. The second text needs XML escaping and the
// row 20 text carries a space at both ends. With three rows deleted above it, row 20 ends up as
// row 17.
TSheetChanges MainSheetChanges()
{
    TSheetChanges changes;
    changes.sheet = 1;
    changes.firstCol = 6;
    for (int row = 2; row <= 13; ++row)
        changes.writes.push_back({row,
                                  {QStringLiteral("省%1").arg(row), QStringLiteral("市 & <city>"),
                                   QStringLiteral("移动"), QString()}});
    changes.writes.push_back(
        {20, {QStringLiteral("created"), QStringLiteral(" spaced "), QString(), QString()}});
    changes.deletedRows = {3, 6, 7};
    return changes;
}

} // namespace

class TstBuiltinEngineWrite : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so copies written by one slot are still there for later
    // slots.
    QTemporaryDir dir;
    QString Target(const QString& name) const { return dir.filePath(name); }

private slots:
    // Texts land as text cells in column order, created rows included; deleted rows go and the rows
    // below move up with everything that refers to them; the other sheet and every other part stay
    // byte for byte.
    void writesAndDeletes()
    {
        const QString source = Fixture(QStringLiteral("writer.xlsx"));
        const QString target = Target(QStringLiteral("out.xlsx"));
        const TSheetChanges changes = MainSheetChanges();
        TBuiltinWorkbookEngine engine;
        QString error;
        const EngineResult written = engine.WriteCopy(source, changes, target, error);
        QVERIFY2(written == EngineResult::Done, qPrintable(error));

        // Cell texts: the original rows minus the deleted ones, with the written texts in F..H.
        const QStringList before = Read(source, 1);
        QStringList expected;
        // Builds each expected row from the source: rows 3, 6 and 7 are skipped, the rest are
        // padded to A..H, and F..H take the written texts. Rows past the source's end start as
        // eight empty cells, which is how row 20 becomes its created row.
        for (int row = 1; row <= 20; ++row) {
            if (row == 3 || row == 6 || row == 7)
                continue;
            QStringList cells = Padded(row <= before.size() ? before[row - 1] : QString(), 8);
            for (const TRowValues& w : changes.writes)
                if (w.row == row)
                    for (int i = 0; i < 3; ++i)
                        cells[5 + i] = w.texts[i];
            expected.append(cells.join(QLatin1Char('\t')));
        }
        QCOMPARE(Read(target, 1), expected);

        const auto in = Parts(source);
        const auto out = Parts(target);
        const QString sheetPart = QStringLiteral("xl/worksheets/sheet1.xml");
        // Same part count and identical bytes for every other part, so nothing is added, dropped
        // or rewritten apart from the edited sheet.
        QCOMPARE(out.size(), in.size());
        for (const auto& [name, data] : in)
            if (name != sheetPart)
                QVERIFY2(out.count(name) && out.at(name) == data, qPrintable(name));

        const QByteArray sheet = out.at(sheetPart);
        // Fragments of the rewritten sheet. The dimension spans 20 rows minus 3 deleted, so it
        // ends at H17. Merges, hyperlinks, sqref ranges and the filter appear at their moved
        // positions. Written texts are inline strings with &, < and > escaped, and
        // xml:space="preserve" keeps the spaces around " spaced ".
        for (const char* piece :
             {"<dimension ref=\"A1:H17\"/>",
              "<mergeCells count=\"1\"><mergeCell ref=\"D6:E7\"/></mergeCells>", "ref=\"A5\" r:id=\"rId1\"",
              "ref=\"A8\" r:id=\"rId2\"", "sqref=\"B2:B10\"", "sqref=\"C5:C9\"", "<autoFilter ref=\"A1:C10\"",
              "<c r=\"F2\" t=\"inlineStr\"><is><t>省2</t></is></c>", "<t>市 &amp; &lt;city&gt;</t>",
              "<row r=\"17\"><c r=\"F17\" t=\"inlineStr\">", "<t xml:space=\"preserve\"> spaced </t>",
              "<c r=\"A10\""})
            QVERIFY2(sheet.contains(piece), piece);
        // D3:E3 lies on the deleted row 3 and must not survive, and no column-A cell may remain at
        // row 11 once the rows below have moved up.
        QVERIFY(!sheet.contains("D3:E3"));
        QVERIFY(!sheet.contains("r=\"A11\""));

        // Another program reads the copy as written.
        const QString check =
            Python(QStringLiteral("import openpyxl, sys\n"
                                  "ws = openpyxl.load_workbook(sys.argv[1])['Main']\n"
                                  "print(ws['F2'].value, ws['F2'].data_type, ws['A5'].hyperlink.target, "
                                  "sorted(map(str, ws.merged_cells.ranges)))"),
                   {target});
        QCOMPARE(check, QStringLiteral("省2 s https://example.com/8 ['D6:E7']"));
    }

    // A copy written into memory is the very file a copy on disk is.
    void memoryCopyIsTheFileCopy()
    {
        const QString source = Fixture(QStringLiteral("writer.xlsx"));
        const QString target = Target(QStringLiteral("memory-twin.xlsx"));
        TBuiltinWorkbookEngine engine;
        QString error;
        QVERIFY2(engine.WriteCopy(source, MainSheetChanges(), target, error) == EngineResult::Done,
                 qPrintable(error));
        // The same changes are written a second time, into memory. Equal bytes mean nothing that
        // varies between calls, or with where the copy goes, enters the copy.
        TMemoryCopySink memory;
        QVERIFY2(engine.WriteCopy(source, MainSheetChanges(), memory, error) == EngineResult::Done,
                 qPrintable(error));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Guards against two empty outputs comparing equal.
        QVERIFY(!memory.Bytes().isEmpty());
        QVERIFY(memory.Bytes() == file.readAll());
    }

    // A workbook opened once from its bytes reads and copies as the file does; bytes that are no package
    // are refused as damaged.
    void bytesReadAndCopyAsTheFile()
    {
        const QString source = Fixture(QStringLiteral("writer.xlsx"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        TXlsxPackage package;
        TXlsxWorkbookInfo info;
        QString error;
        // OpenPackage fills package and info once from the bytes, and both are reused below for
        // every sheet read and for the copy; the name given appears in error messages.
        QVERIFY2(TBuiltinWorkbookEngine::OpenPackage(bytes, QStringLiteral("writer.xlsx"), package, info,
                                                     error) == EngineResult::Done,
                 qPrintable(error));
        // Each sheet read from the opened package must match the engine's file read of the same
        // sheet.
        for (int sheet = 1; sheet <= info.WorksheetCount(); ++sheet) {
            QStringList rows;
            QVERIFY2(TBuiltinWorkbookEngine::ReadXlsx(package, info, QStringLiteral("writer.xlsx"), sheet,
                                                      rows, error) == EngineResult::Done,
                     qPrintable(error));
            QCOMPARE(rows, Read(source, sheet));
        }
        TBuiltinWorkbookEngine engine;
        TMemoryCopySink fromFile, fromBytes;
        QVERIFY(engine.WriteCopy(source, MainSheetChanges(), fromFile, error) == EngineResult::Done);
        // TXlsxCopyWriter::Write, given the already opened package and its info, must produce the
        // same bytes the engine writes from the file path.
        QVERIFY2(TXlsxCopyWriter::Write(package, QStringLiteral("writer.xlsx"), MainSheetChanges(), fromBytes,
                                        error, &info) == EngineResult::Done,
                 qPrintable(error));
        QVERIFY(fromBytes.Bytes() == fromFile.Bytes());

        TXlsxPackage broken;
        // The first 100 bytes are no complete package, so opening fails, and the message carries
        // the label given rather than a path.
        QCOMPARE(TBuiltinWorkbookEngine::OpenPackage(bytes.left(100), QStringLiteral("cut.xlsx"), broken,
                                                     info, error),
                 EngineResult::Failed);
        QVERIFY2(error.contains(QStringLiteral("cut.xlsx")), qPrintable(error));
    }

    // Writing over an existing cell keeps its style; rows are not renumbered when none is deleted.
    void overwriteKeepsStyle()
    {
        // Column 3 is C, so the two texts land in C5 and D5; no rows are deleted.
        TSheetChanges changes;
        changes.sheet = 1;
        changes.firstCol = 3;
        changes.writes.push_back({5, {QStringLiteral("over"), QStringLiteral("beside")}});
        const QString target = Target(QStringLiteral("over.xlsx"));
        TBuiltinWorkbookEngine engine;
        QString error;
        QCOMPARE(engine.WriteCopy(Fixture(QStringLiteral("writer.xlsx")), changes, target, error),
                 EngineResult::Done);
        const QString check = Python(QStringLiteral("import openpyxl, sys\n"
                                                    "ws = openpyxl.load_workbook(sys.argv[1])['Main']\n"
                                                    "print(ws['C5'].value, ws['C5'].fill.fgColor.rgb, "
                                                    "ws['D5'].value, ws['D6'].value, ws.max_row)"),
                                     {target});
        // C5 keeps its fill colour after being overwritten, D6, never written, keeps its text, and
        // max_row stays 13, so no row moved.
        QCOMPARE(check, QStringLiteral("over 00FFFF00 beside merge 6-7 13"));
    }

    // LibreOffice opens the copies without repair and sees what the engine reads back.
    void libreOfficeOpensCopies()
    {
        const QString deleted = Target(QStringLiteral("out.xlsx"));
        const QString overwritten = Target(QStringLiteral("over.xlsx"));
        // Both files come from writesAndDeletes and overwriteKeepsStyle, which run earlier in this
        // class.
        QVERIFY(QFile::exists(deleted) && QFile::exists(overwritten));
        // A throwaway user profile keeps soffice off any existing profile, and the CSV files go to
        // a folder of their own.
        QTemporaryDir profile;
        QTemporaryDir csv;
        QProcess lo;
        lo.setWorkingDirectory(csv.path());
        lo.start(
            QStringLiteral("soffice"),
            {QStringLiteral("-env:UserInstallation=file://") + profile.path(), QStringLiteral("--headless"),
             QStringLiteral("--convert-to"),
             QStringLiteral("csv:Text - txt - csv (StarCalc):9,34,76,1,,0,false,true,true,false,false,1"),
             QStringLiteral("--outdir"), csv.path(), deleted, overwritten});
        // waitForFinished counts milliseconds: five minutes for soffice to convert both files.
        QVERIFY(lo.waitForFinished(300000));
        for (const QString& path : {deleted, overwritten}) {
            // A text export of one chosen sheet is named after the file and the sheet.
            QFile f(csv.filePath(QFileInfo(path).completeBaseName() + QStringLiteral("-Main.csv")));
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
            QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
            // Splitting after the final line break leaves one empty piece, dropped here so the
            // lines line up with the engine's rows.
            lines.removeLast();
            QCOMPARE(lines, Read(path, 1));
        }
    }

    // The calculation chain goes, with its relationship and content type; the copy still opens.
    void dropsCalcChain()
    {
        // Sheet 2 of calcchain.xlsx gets one text in F2.
        TSheetChanges changes;
        changes.sheet = 2;
        changes.firstCol = 6;
        changes.writes.push_back({2, {QStringLiteral("x")}});
        const QString target = Target(QStringLiteral("calc.xlsx"));
        TBuiltinWorkbookEngine engine;
        QString error;
        QCOMPARE(engine.WriteCopy(Fixture(QStringLiteral("calcchain.xlsx")), changes, target, error),
                 EngineResult::Done);
        const auto out = Parts(target);
        // The chain part, its relationship and its content type entry must all be gone, while the
        // content types still list the worksheet type.
        QVERIFY(!out.count(QStringLiteral("xl/calcChain.xml")));
        QVERIFY(!out.at(QStringLiteral("xl/_rels/workbook.xml.rels")).contains("calcChain"));
        QVERIFY(!out.at(QStringLiteral("[Content_Types].xml")).contains("calcChain"));
        QVERIFY(out.at(QStringLiteral("[Content_Types].xml")).contains("sheet.main+xml"));
        QCOMPARE(Python(QStringLiteral("import openpyxl, sys\n"
                                       "print(openpyxl.load_workbook(sys.argv[1])['Data']['F2'].value)"),
                        {target}),
                 QStringLiteral("x"));
    }

    // Where exactness needs a full spreadsheet the engine declines; what it cannot do at all fails.
    // Neither leaves a target file behind.
    void declinesAndFailures_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("sheet");
        QTest::addColumn<bool>("deleting");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("result");
        // Declined is expected for formulas with deletions, a defined name on the sheet, and an
        // .xls source. Failed is expected for a missing, damaged or encrypted source, for sheet 7
        // of writer.xlsx, and for a target folder that does not exist.
        const int declined = int(EngineResult::Declined), failed = int(EngineResult::Failed);
        QTest::newRow("rows deleted among formulas")
            << Fixture("formulas.xlsx") << 1 << true << "t1.xlsx" << declined;
        QTest::newRow("formula sheet of a larger book")
            << Fixture("xlsxwriter.xlsx") << 2 << true << "t2.xlsx" << declined;
        QTest::newRow("defined name on the sheet")
            << Fixture("filtered.xlsx") << 1 << true << "t9.xlsx" << declined;
        QTest::newRow("xls is written elsewhere")
            << Fixture("libreoffice.xls") << 1 << false << "t3.xls" << declined;
        QTest::newRow("missing workbook") << Fixture("nothing.xlsx") << 1 << false << "t4.xlsx" << failed;
        QTest::newRow("damaged workbook") << Fixture("damaged.xlsx") << 1 << false << "t5.xlsx" << failed;
        QTest::newRow("encrypted workbook") << Fixture("encrypted.xlsx") << 1 << false << "t6.xlsx" << failed;
        QTest::newRow("no such sheet") << Fixture("writer.xlsx") << 7 << false << "t7.xlsx" << failed;
        QTest::newRow("folder missing")
            << Fixture("writer.xlsx") << 1 << false << "no/such/dir/t8.xlsx" << failed;
    }
    void declinesAndFailures()
    {
        QFETCH(QString, source);
        QFETCH(int, sheet);
        QFETCH(bool, deleting);
        QFETCH(QString, target);
        QFETCH(int, result);
        TSheetChanges changes;
        changes.sheet = sheet;
        // One text goes in D2, plus the deletion of row 3 where the data row asks for it.
        changes.firstCol = 4;
        changes.writes.push_back({2, {QStringLiteral("x")}});
        if (deleting)
            changes.deletedRows = {3};
        // A fresh folder for each data row, so the file count below sees only what this one call
        // left.
        QTemporaryDir here;
        const QString path = here.filePath(target);
        TBuiltinWorkbookEngine engine;
        QString error;
        QCOMPARE(int(engine.WriteCopy(source, changes, path, error)), result);
        // Declines and failures alike must leave an explanation in error.
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(path));
        // Hidden files are counted too, so no partial or temporary file may outlive a decline or
        // failure.
        QCOMPARE(QDir(here.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
    }

    // Writes alone are fine in a sheet with formulas; a stale target is replaced whole.
    void formulasKeptWhenOnlyWriting()
    {
        const QString target = Target(QStringLiteral("formulas-out.xlsx"));
        // A file with other contents already sits at the target. Done, followed by a readable
        // copy, shows it was replaced whole.
        QFile stale(target);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("old contents");
        stale.close();
        TSheetChanges changes;
        changes.sheet = 1;
        changes.firstCol = 4;
        changes.writes.push_back({3, {QStringLiteral("广东")}});
        TBuiltinWorkbookEngine engine;
        QString error;
        QCOMPARE(engine.WriteCopy(Fixture(QStringLiteral("formulas.xlsx")), changes, target, error),
                 EngineResult::Done);
        // openpyxl without data_only returns formula text, so =B3*2 shows the formula in C3
        // survives next to the text written in D3.
        QCOMPARE(Python(QStringLiteral("import openpyxl, sys\n"
                                       "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                       "print(ws['C3'].value, ws['D3'].value)"),
                        {target}),
                 QStringLiteral("=B3*2 广东"));
    }

    void neverOverwritesItsInput()
    {
        // A copy of the fixture, so the check works on a file the test owns.
        const QString copy = Target(QStringLiteral("self.xlsx"));
        QVERIFY(QFile::copy(Fixture(QStringLiteral("writer.xlsx")), copy));
        const QByteArray before = [&] {
            QFile f(copy);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        TSheetChanges changes;
        changes.writes.push_back({2, {QStringLiteral("x")}});
        TBuiltinWorkbookEngine engine;
        QString error;
        // Source and target are the same path: the engine must fail, and the bytes read afterwards
        // must equal those read before.
        QCOMPARE(engine.WriteCopy(copy, changes, copy, error), EngineResult::Failed);
        QFile f(copy);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }
};

QTEST_GUILESS_MAIN(TstBuiltinEngineWrite)
#include "tst_builtinengine_write.moc"

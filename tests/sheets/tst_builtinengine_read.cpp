#include "sheets/TBuiltinWorkbookEngine.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString Fixture(const QString& name)
{
    return QStringLiteral(VORKA_SHEET_FIXTURES "/") + name;
}

// LibreOffice's text export of the sheet, one text per row.
QStringList ExpectedRows(const QString& file, int sheet)
{
    QFile f(Fixture(QStringLiteral("expected/%1.%2.txt").arg(file).arg(sheet)));
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing expectation>")};
    QStringList rows = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    rows.removeLast(); // the text ends with a line break
    if (rows == QStringList{QString()})
        rows.clear(); // an empty sheet exports as one empty line
    return rows;
}

} // namespace

class TstBuiltinEngineRead : public QObject {
    Q_OBJECT

private slots:
    // Every fixture sheet reads as LibreOffice exports it: strings shared and inline, rich text,
    // numbers (11-digit ones as plain digits), dates by format, booleans, errors, cached formula
    // results, sparse rows and cells, merged cells, empty sheets, trailing cells padded.
    void matchesTextExport_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("sheet");
        const QList<QPair<QString, int>> sheets = {
            {"openpyxl.xlsx", 1},   {"openpyxl.xlsx", 2},   {"xlsxwriter.xlsx", 1},  {"xlsxwriter.xlsx", 2},
            {"xlsxwriter.xlsx", 3}, {"inline.xlsx", 1},     {"libreoffice.xlsx", 1}, {"libreoffice.xlsx", 2},
            {"libreoffice.xls", 1}, {"libreoffice.xls", 2}, {"writer.xlsx", 1},      {"writer.xlsx", 2}};
        for (const auto& [file, sheet] : sheets)
            QTest::addRow("%s sheet %d", qPrintable(file), sheet) << file << sheet;
    }
    void matchesTextExport()
    {
        QFETCH(QString, file);
        QFETCH(int, sheet);
        TBuiltinWorkbookEngine engine;
        QStringList rows;
        QString error;
        QCOMPARE(engine.ReadSheet(Fixture(file), sheet, rows, error), EngineResult::Done);
        QCOMPARE(rows, ExpectedRows(file, sheet));
    }

    void sheetCount_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("count");
        QTest::newRow("openpyxl") << "openpyxl.xlsx" << 2;
        QTest::newRow("three sheets") << "xlsxwriter.xlsx" << 3;
        QTest::newRow("xls") << "libreoffice.xls" << 2;
    }
    void sheetCount()
    {
        QFETCH(QString, file);
        QFETCH(int, count);
        TBuiltinWorkbookEngine engine;
        int found = -1;
        QString error;
        QCOMPARE(engine.SheetCount(Fixture(file), found, error), EngineResult::Done);
        QCOMPARE(found, count);
    }

    // Files that cannot be read fail with words the user can act on, for counting and reading alike.
    void unreadable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        const int failed = int(EngineResult::Failed);
        QTest::newRow("missing") << Fixture("nothing-here.xlsx") << failed << "does not exist";
        QTest::newRow("cut off") << Fixture("damaged.xlsx") << failed
                                 << "damaged.xlsx is damaged or not a workbook";
        QTest::newRow("encrypted") << Fixture("encrypted.xlsx") << failed
                                   << "encrypted.xlsx is protected with a password";
        QTest::newRow("no sheets") << Fixture("nosheets.xlsx") << failed << "nosheets.xlsx has no worksheets";
        QTest::newRow("protected .xls")
            << Fixture("protected.xls") << failed << "protected.xls is protected with a password";
        QTest::newRow("not a workbook") << Fixture("garbage.xls") << failed << "garbage.xls is damaged";
    }
    void unreadable()
    {
        QFETCH(QString, path);
        QFETCH(int, result);
        QFETCH(QString, message);
        TBuiltinWorkbookEngine engine;
        QStringList rows{QStringLiteral("stale")};
        QString error;
        QCOMPARE(int(engine.ReadSheet(path, 1, rows, error)), result);
        QVERIFY2(error.contains(message), qPrintable(error));
        QVERIFY(rows.isEmpty());
        int count = -1;
        error.clear();
        QCOMPARE(int(engine.SheetCount(path, count, error)), result);
        QVERIFY2(error.contains(message), qPrintable(error));
    }

    void sheetOutOfRange()
    {
        TBuiltinWorkbookEngine engine;
        QStringList rows;
        QString error;
        QCOMPARE(engine.ReadSheet(Fixture("openpyxl.xlsx"), 3, rows, error), EngineResult::Failed);
        QVERIFY(error.contains(QLatin1String("no worksheet 3")));
    }

    // Markup saved under a workbook name (a web page table) is left to an engine that reads it.
    void markupDeclined()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.xls"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<html><body><table><tr><td>13800138000</td></tr></table></body></html>");
        f.close();
        TBuiltinWorkbookEngine engine;
        QStringList rows;
        QString error;
        QCOMPARE(engine.ReadSheet(path, 1, rows, error), EngineResult::Declined);
    }
};

QTEST_GUILESS_MAIN(TstBuiltinEngineRead)
#include "tst_builtinengine_read.moc"

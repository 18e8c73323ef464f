// Whole-run timing of the LibreOffice engine writing an export: a generated workbook of ROWS rows (header,
// name, 11-digit number), four text values written into every data row, and every DELETE-th row removed.
//
//     build/bench/bench_libreoffice_write [ROWS=65536] [xls|xlsx] [DELETE=0]
//
// .xls holds at most 65,536 rows. Prints the generation and write times in seconds.

#include "sheets/TLibreOfficeEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// A Python script run with the row count and the target path; the path's ending picks the library:
// xlwt writes each cell of an .xls, and openpyxl appends whole rows to a write-only .xlsx. Sheet
// row 0 is the header and row r ≥ 1 holds "n<r>" and the text of 13800000000 + r, so r = 1 gives
// "13800000001". ROWS counts the header, so 65536 gives 65535 data rows.
const char* const kGenerator = R"(
import sys
rows, path = int(sys.argv[1]), sys.argv[2]
if path.endswith(".xls"):
    import xlwt
    book = xlwt.Workbook(); sheet = book.add_sheet("numbers")
    put = lambda r, c, v: sheet.write(r, c, v)
else:
    import openpyxl
    book = openpyxl.Workbook(write_only=True); sheet = book.create_sheet("numbers")
for r in range(rows):
    row = ["name", "mobile"] if r == 0 else ["n%d" % r, str(13800000000 + r)]
    if path.endswith(".xls"):
        put(r, 0, row[0]); put(r, 1, row[1])
    else:
        sheet.append(row)
book.save(path)
)";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // std::atoi gives 0 for a non-numeric argument, so the generator then makes an empty sheet and
    // the loop below adds no changes.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 65536;
    const QString extension = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("xls");
    const int deleteEvery = argc > 3 ? std::atoi(argv[3]) : 0;
    qputenv("VORKA_APP_DIR", VORKA_BIN_DIR);

    QTemporaryDir dir;
    const QString source = dir.filePath("source." + extension);
    const QString target = dir.filePath("target." + extension);
    QElapsedTimer timer;
    // The generation time includes the start-up of the Python interpreter.
    timer.start();
    QProcess generator;
    generator.start("/usr/bin/python3", {"-c", kGenerator, QString::number(rows), source});
    // waitForFinished(-1) waits with no time limit; a process that never started also makes it
    // return false.
    if (!generator.waitForFinished(-1) || generator.exitCode() != 0) {
        std::fprintf(stderr, "cannot make the workbook: %s\n", generator.readAllStandardError().constData());
        return 1;
    }
    const double generated = timer.elapsed() / 1000.0;

    TSheetChanges changes;
    changes.firstCol = 3;
    // Rows are counted from 1 with row 1 the header, so 2..rows covers each data row once. With
    // rows = 10 and deleteEvery = 3, rows 3, 6 and 9 are deleted and rows 2, 4, 5, 7, 8 and 10 are
    // written: 6 writes and 3 deletions.
    for (int row = 2; row <= rows; ++row) {
        if (deleteEvery > 0 && row % deleteEvery == 0)
            changes.deletedRows.push_back(row);
        else
            changes.writes.push_back({row, {"广东", "广州", "移动", "GSM"}});
    }
    TLibreOfficeEngine engine;
    QString error;
    // Only the WriteCopy call is timed, not building the change list.
    timer.restart();
    const EngineResult result = engine.WriteCopy(source, changes, target, error);
    const double written = timer.elapsed() / 1000.0;
    if (result != EngineResult::Done) {
        std::fprintf(stderr, "write failed: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("rows %d .%s: %zu rows written, %zu deleted; workbook made in %.1f s, written in %.1f s\n",
                rows, qPrintable(extension), changes.writes.size(), changes.deletedRows.size(), generated,
                written);
    return 0;
}

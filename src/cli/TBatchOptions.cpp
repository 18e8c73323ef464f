/*
 * Turns the parsed command line of vorka-batch into the settings a batch run reads. Options lists
 * the flags and valued options for a QCommandLineParser. Read copies them into the members once
 * the parser has processed the arguments. TargetFor derives each result path from a workbook and
 * --output. Read must run before the getters or TargetFor mean anything: until then every flag is
 * false, the sheet is 0 and the workbook list is empty. Read stops at the first bad value, so the
 * fields it has not reached keep what they held.
 */
#include "TBatchOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// Put in front of the workbook's file name to name its result, both beside the workbook and inside
// an --output folder.
const QString kResultPrefix = QStringLiteral("归属地_");

// Option names without dashes. Options and Read both use them, so renaming one changes the
// accepted flag and its lookup together.
const QString kDedupe = QStringLiteral("dedupe");
const QString kStats = QStringLiteral("stats");
const QString kStrictNumbers = QStringLiteral("strict-numbers");
const QString kSummary = QStringLiteral("summary");
const QString kOutput = QStringLiteral("output");
const QString kSheet = QStringLiteral("sheet");

} // namespace

QList<QCommandLineOption> TBatchOptions::Options()
{
    // The descriptions are empty because Usage carries the help text. The last three options take
    // a value, whose name is the third field.
    return {{kDedupe, QString()},
            {kStats, QString()},
            {kStrictNumbers, QString()},
            {kSummary, QString(), QStringLiteral("FILE.png")},
            {kOutput, QString(), QStringLiteral("PATH")},
            {kSheet, QString(), QStringLiteral("N")}};
}

bool TBatchOptions::Read(const QCommandLineParser& parser, QString& error)
{
    dedupe_ = parser.isSet(kDedupe);
    stats_ = parser.isSet(kStats);
    strictNumbers_ = parser.isSet(kStrictNumbers);
    if (parser.isSet(kSummary)) {
        summary_ = parser.value(kSummary);
        // Only the extension is checked, and case does not matter: "Run.PNG" passes and "run.jpg"
        // fails. Whether the folder exists is left to the save.
        if (!summary_.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
            error =
                QCoreApplication::translate("TBatchOptions", "--summary needs a file name ending in .png");
            return false;
        }
    }
    if (parser.isSet(kOutput)) {
        output_ = parser.value(kOutput);
        // An explicit empty value such as --output= is refused rather than treated as if the
        // option were absent.
        if (output_.isEmpty()) {
            error = QCoreApplication::translate("TBatchOptions", "--output needs a path");
            return false;
        }
    }
    if (parser.isSet(kSheet)) {
        const QString value = parser.value(kSheet);
        bool ok = false;
        // toInt clears ok for text like "2x" or an empty value. "0" and negatives parse but are
        // refused just below, because 0 means the reading chooses the sheet.
        sheet_ = value.toInt(&ok);
        if (!ok || sheet_ < 1) {
            error = QStringLiteral("--sheet needs a worksheet number from 1 up, not \"%1\"").arg(value);
            return false;
        }
    }
    // Everything left after the options is a workbook, in command-line order. Repeated names are
    // kept as given.
    workbooks_ = parser.positionalArguments();
    if (workbooks_.isEmpty()) {
        error = QCoreApplication::translate("TBatchOptions", "no workbook given");
        return false;
    }
    return true;
}

QString TBatchOptions::Usage()
{
    return QCoreApplication::translate(
        "TBatchOptions",
        "usage: vorka-batch [--dedupe] [--output PATH] [--sheet N] [--stats] [--strict-numbers]\n"
        "                   [--summary FILE.png] WORKBOOK...\n"
        "\n"
        "Finds the column of mobile numbers in each .xlsx or .xls workbook, looks up where every number is\n"
        "registered and writes a copy of the workbook with province, city, carrier and card type after the\n"
        "last used column, named 归属地_<name> beside the workbook. Numbers are read as people write them\n"
        "(+86 138 0013 8000, 138-0013-8000, full-width digits, 1.3800138E10 ...); the copy keeps each cell\n"
        "as it was.\n"
        "\n"
        "  --dedupe         remove the rows whose number already occurred higher up (the first one stays)\n"
        "  --output PATH    the result file (one workbook) or the folder for the results (several)\n"
        "  --sheet N        read worksheet N (from 1) instead of the first of worksheets 1 to 3 that holds\n"
        "                   text (100 bytes or more)\n"
        "  --stats          print the numbers found per province and per carrier over all workbooks\n"
        "  --strict-numbers take only cells of exactly 11 plain digits as numbers, as earlier versions did\n"
        "  --summary FILE.png\n"
        "                   draw the numbers per province and per carrier and the resolved, unresolved and\n"
        "                   duplicate counts of the whole run into FILE.png\n"
        "  -h, --help       print this help\n"
        "  --version        print the version\n"
        "\n"
        "One summary line per workbook goes to standard output; progress and the reason of each failed\n"
        "workbook go to standard error. Nothing is written for a workbook that fails. The exit status is 0\n"
        "when every workbook was done, 1 when any failed and 2 for a wrong command line.\n"
        "The segment store is Data/hddata.db in the program folder.\n");
}

QString TBatchOptions::TargetFor(const QString& workbook) const
{
    const QFileInfo source(workbook);
    const QString name = kResultPrefix + source.fileName();
    // Without --output the result goes into the workbook's own folder, so data/a.xlsx gets the
    // prefixed name inside the absolute path of data.
    if (output_.isEmpty())
        return source.absoluteDir().filePath(name);
    // With several workbooks, or when --output already is a folder, the prefixed name goes inside
    // that folder.
    if (workbooks_.size() > 1 || QFileInfo(output_).isDir())
        return QDir(output_).absoluteFilePath(name);
    // With one workbook and an --output that is not an existing folder, the given path itself is
    // the result file, made absolute against the current directory whatever its name.
    return QFileInfo(output_).absoluteFilePath();
}

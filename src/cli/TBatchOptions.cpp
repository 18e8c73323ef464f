#include "TBatchOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

const QString kResultPrefix = QStringLiteral("归属地_");

// "--name value" or "--name=value"; advances `i` past a separate value.
bool TakeValue(const QStringList& args, qsizetype& i, const QString& name, QString& value, QString& error)
{
    const QString& arg = args[i];
    if (arg.startsWith(name + QLatin1Char('='))) {
        value = arg.mid(name.size() + 1);
        return true;
    }
    if (i + 1 >= args.size()) {
        error = QCoreApplication::translate("TBatchOptions", "%1 needs a value").arg(name);
        return false;
    }
    value = args[++i];
    return true;
}

bool IsOption(const QString& arg, const QString& name)
{
    return arg == name || arg.startsWith(name + QLatin1Char('='));
}

} // namespace

bool TBatchOptions::Parse(const QStringList& args, QString& error)
{
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            Workbooks << arg;
        } else if (arg == QLatin1String("--")) {
            optionsEnded = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            bHelp = true;
        } else if (arg == QLatin1String("--dedupe")) {
            bDedupe = true;
        } else if (arg == QLatin1String("--stats")) {
            bStats = true;
        } else if (arg == QLatin1String("--strict-numbers")) {
            bStrictNumbers = true;
        } else if (IsOption(arg, QStringLiteral("--summary"))) {
            if (!TakeValue(args, i, QStringLiteral("--summary"), sSummary, error))
                return false;
            if (!sSummary.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
                error = QCoreApplication::translate("TBatchOptions",
                                                    "--summary needs a file name ending in .png");
                return false;
            }
        } else if (IsOption(arg, QStringLiteral("--output"))) {
            if (!TakeValue(args, i, QStringLiteral("--output"), sOutput, error))
                return false;
            if (sOutput.isEmpty()) {
                error = QCoreApplication::translate("TBatchOptions", "--output needs a path");
                return false;
            }
        } else if (IsOption(arg, QStringLiteral("--sheet"))) {
            QString value;
            if (!TakeValue(args, i, QStringLiteral("--sheet"), value, error))
                return false;
            bool ok = false;
            iSheet = value.toInt(&ok);
            if (!ok || iSheet < 1) {
                error = QStringLiteral("--sheet needs a worksheet number from 1 up, not \"%1\"").arg(value);
                return false;
            }
        } else {
            error = QCoreApplication::translate("TBatchOptions", "unknown option %1").arg(arg);
            return false;
        }
    }
    if (!bHelp && Workbooks.isEmpty()) {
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
    if (sOutput.isEmpty())
        return source.absoluteDir().filePath(name);
    if (Workbooks.size() > 1 || QFileInfo(sOutput).isDir())
        return QDir(sOutput).absoluteFilePath(name);
    return QFileInfo(sOutput).absoluteFilePath();
}

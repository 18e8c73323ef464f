#pragma once

#include <QString>
#include <QStringList>

#include <QCommandLineOption>
#include <QList>

class QCommandLineParser;

// What the command line of vorka-batch asks for.
class TBatchOptions {
public:
    // The options and arguments vorka-batch takes, beside --help and --version.
    static QList<QCommandLineOption> Options();
    // Takes them from a parser that has read the command line; false with the reason in `error`.
    bool Read(const QCommandLineParser& parser, QString& error);
    static QString Usage();

    // Where the result of `workbook` goes: "归属地_" + its name beside it, or as --output says (a file
    // when one workbook is given, a folder when several are).
    QString TargetFor(const QString& workbook) const;

    bool bDedupe = false;
    bool bStats = false;
    bool bStrictNumbers = false; // numbers only as 11 plain digits, as before they were read as written
    qint32 iSheet = 0;           // 1-based worksheet to read; 0 lets the reading choose
    QString sOutput;             // --output as given; empty when absent
    QString sSummary;            // --summary: the PNG picture of the run; empty when absent
    QStringList Workbooks;       // in the order given
};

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

    bool Dedupe() const { return dedupe_; }
    bool Stats() const { return stats_; }
    // Numbers only as 11 plain digits, as before they were read as written.
    bool StrictNumbers() const { return strictNumbers_; }
    qint32 Sheet() const { return sheet_; }      // 1-based worksheet to read; 0 lets the reading choose
    QString Output() const { return output_; }   // --output as given; empty when absent
    QString Summary() const { return summary_; } // --summary: the PNG picture of the run; empty when absent
    const QStringList& Workbooks() const { return workbooks_; } // in the order given

private:
    bool dedupe_ = false;
    bool stats_ = false;
    bool strictNumbers_ = false;
    qint32 sheet_ = 0;
    QString output_;
    QString summary_;
    QStringList workbooks_;
};

#pragma once

// The one way every program of the family reads its command line: a QCommandLineParser that knows
// -h/--help and --version, answered alike everywhere. --help prints the program's own help text and
// --version "NAME (vorka) VERSION" ("vorka VERSION" for the window program) on standard output, with
// status 0; a wrong command line prints "NAME: REASON" and "Try 'NAME --help'." on standard error, with
// status 2.

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>

class TCommandLine {
public:
    static constexpr int kWrongUsage = 2;

    // `help` is printed as it is; `options` are the program's own; `version` defaults to the family's
    // version. A program whose own --version takes a value (vorka-site publish) keeps it: --version is
    // then not answered here.
    TCommandLine(const QString& program, const QString& help, const QList<QCommandLineOption>& options = {},
                 const QString& version = QString());

    QCommandLineParser& Parser() { return parser_; }
    const QCommandLineParser& Parser() const { return parser_; }

    // Reads `arguments` (the program's name first). Nothing when the program goes on; otherwise the
    // status to end with, --help, --version or the wrong command line having been answered.
    std::optional<int> Parse(const QStringList& arguments);
    // For programs whose other arguments Qt reads, before the application object exists: answers --help
    // and --version when they are given and lets everything else through.
    std::optional<int> AnswerStandard(int argc, char** argv);
    // Says what is wrong with the command line; returns kWrongUsage.
    int Fail(const QString& reason) const;

    static QString VersionLine(const QString& program, const QString& version);
    // The program's arguments as the system handed them over, its name first, decoded as
    // QCoreApplication::arguments() decodes them; for programs that read them before (or without) one.
    static QStringList Arguments(int argc, char** argv);

private:
    std::optional<int> Answer();
    // Why the parser refused `arguments`, in the family's words.
    QString ParseError(const QStringList& arguments) const;

    QString program_;
    QString help_;
    QString version_;
    QCommandLineParser parser_;
    QCommandLineOption helpOption_;
    QCommandLineOption versionOption_;
    bool answersVersion_ = true;
};

/*
 * Wraps a QCommandLineParser holding the program's own options plus -h/--help and, unless a
 * caller's option claims the name, --version. Its outcome becomes either nullopt, meaning the
 * program goes on, or an exit status. Parse and AnswerStandard both end in Answer, which checks
 * help before version and prints the reply to standard output. Fail prints the reason to standard
 * error and returns kWrongUsage. All output goes through Put, which writes UTF-8 and flushes at
 * once.
 */
#include "base/TCommandLine.h"

#include "base/VorkaVersion.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void Put(const QString& text, std::FILE* stream)
{
    const QByteArray bytes = text.toUtf8();
    // Flushed at once, so help, version and error text keep their order when stdout and stderr go
    // to the same place.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

TCommandLine::TCommandLine(const QString& program, const QString& help,
                           const QList<QCommandLineOption>& options, const QString& version)
    : program_(program), help_(help), version_(version.isEmpty() ? VorkaVersion::Full() : version),
      helpOption_(QStringList{QStringLiteral("h"), QStringLiteral("help")}),
      versionOption_(QStringLiteral("version"))
{
    for (const QCommandLineOption& option : options) {
        parser_.addOption(option);
        // Once any option is named "version", the flag stays false and the built-in --version is
        // never added, leaving that name to the caller's option.
        answersVersion_ = answersVersion_ && !option.names().contains(QStringLiteral("version"));
    }
    parser_.addOption(helpOption_);
    if (answersVersion_)
        parser_.addOption(versionOption_);
}

QString TCommandLine::VersionLine(const QString& program, const QString& version)
{
    // VersionLine("vorka-xlsread", "1.2") gives "vorka-xlsread (vorka) 1.2\n"; only "vorka" itself
    // drops the family tag.
    if (program == QLatin1String("vorka"))
        return QStringLiteral("vorka %1\n").arg(version);
    return QStringLiteral("%1 (vorka) %2\n").arg(program, version);
}

std::optional<int> TCommandLine::Parse(const QStringList& arguments)
{
    if (!parser_.parse(arguments)) {
        // --help and --version are answered even beside a mistake.
        if (const std::optional<int> answered = Answer())
            return answered;
        return Fail(ParseError(arguments));
    }
    return Answer();
}

QStringList TCommandLine::Arguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

std::optional<int> TCommandLine::AnswerStandard(int argc, char** argv)
{
    // The parse result is ignored: options the application reads later count as unknown here, yet
    // --help and --version are still recognised.
    parser_.parse(Arguments(argc, argv));
    return Answer();
}

std::optional<int> TCommandLine::Answer()
{
    // Help is checked first, so "--version --help" prints only the help.
    if (parser_.isSet(helpOption_)) {
        Put(help_, stdout);
        return 0;
    }
    if (answersVersion_ && parser_.isSet(versionOption_)) {
        Put(VersionLine(program_, version_), stdout);
        return 0;
    }
    return std::nullopt;
}

int TCommandLine::Fail(const QString& reason) const
{
    Put(QCoreApplication::translate("TCommandLine", "%1: %2\nTry '%1 --help'.\n").arg(program_, reason),
        stderr);
    return kWrongUsage;
}

QString TCommandLine::ParseError(const QStringList& arguments) const
{
    const QStringList unknown = parser_.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString name = unknown.first();
        return QCoreApplication::translate("TCommandLine", "unknown option %1")
            .arg((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
    }
    // The other mistake the parser knows of an option: a value missing after the last argument.
    const QString last = arguments.isEmpty() ? QString() : arguments.last();
    // A last argument "--out" gives "--out needs a value". "--out=" contains '=' and falls through
    // to the parser's own text.
    if (last.startsWith(QLatin1Char('-')) && !last.contains(QLatin1Char('=')))
        return QCoreApplication::translate("TCommandLine", "%1 needs a value").arg(last);
    return parser_.errorText();
}

// vorka-site: the local stand-in for the vendor's service site, and the vendor's publishing commands.
//
//   vorka-site [serve] [--listen HOST:PORT] [--root DIR] [--idle-exit SECONDS] [--request-timeout SECONDS]
//                      [--max-connections N] [--log-size BYTES]
//   vorka-site stop [--root DIR]
//   vorka-site nginx-config [--root DIR] [--listen NGINX-LISTEN] [--site HOST:PORT] [--server-name NAME]
//   vorka-site publish --version V [--info TEXT] [--force] [--package ZIP] [--updater ZIP
//                      --updater-version V] [--korvane URL] [--pelmiro URL] [--key FILE]
//                      [--also-key FILE] [--base-url URL] [--root DIR]
//   vorka-site sign PACKAGE.zip --version V [--key FILE]

#include "TNginxConfig.h"
#include "TSiteFolder.h"
#include "TSitePublisher.h"
#include "TSiteServer.h"
#include "base/BuiltinSettings.h"
#include "base/TCommandLine.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <optional>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kHelp =
    "Usage: vorka-site [serve] [--listen HOST:PORT] [--root DIR] [--idle-exit SECONDS]\n"
    "                  [--request-timeout SECONDS] [--max-connections N] [--log-size BYTES]\n"
    "       vorka-site stop [--root DIR]\n"
    "       vorka-site nginx-config [--root DIR] [--listen NGINX-LISTEN] [--site HOST:PORT]\n"
    "                               [--server-name NAME]\n"
    "       vorka-site publish --version V [--info TEXT] [--force] [--package ZIP] [--updater ZIP\n"
    "                          --updater-version V] [--korvane URL] [--pelmiro URL] [--key FILE]\n"
    "                          [--also-key FILE] [--base-url URL] [--root DIR]\n"
    "       vorka-site sign PACKAGE.zip --version V [--key FILE]\n"
    "       vorka-site -h|--help|--version\n"
    "Serves vorka's configuration document, contact replies, feedback and packages on a loopback\n"
    "address, and publishes new versions into the site folder.\n"
    "\n"
    "  serve         run the site in the foreground (the default), by default on the user's own\n"
    "                address 127.0.0.1:PORT, PORT = 20000 + user id % 40000\n"
    "  stop          stop the running site of the folder\n"
    "  nginx-config  print an nginx server block that serves the folder and passes the actions here\n"
    "  publish       copy and sign a program package, write config.xml, the enciphered config.txt and\n"
    "                its signature\n"
    "  sign          add the signed file list to a package\n"
    "  --root DIR    the site folder (default ${XDG_DATA_HOME:-~/.local/share}/vorka/site)\n"
    "  --key FILE    the vendor's private signing key (default the development key in\n"
    "                ${XDG_DATA_HOME:-~/.local/share}/vorka/vendor-key/ed25519.key)\n"
    "  --also-key FILE  a second key that signs the document too, while a vendor changes keys\n"
    "  --idle-exit SECONDS  end once no request has come for that long\n"
    "  -h, --help    print this help\n"
    "  --version     print the version (after publish or sign: the version published)\n";

// The options of each command; all take a value but --force.
struct TSiteCommand {
    // Names of options that take a value; OptionsOf uses each name, upper-cased, as its value
    // name.
    QStringList values;
    QStringList flags;
    // Only sign accepts a positional argument; main rejects positional arguments for every other
    // command.
    bool takesPackage; // sign's one file
};

const QMap<QString, TSiteCommand>& Commands()
{
    // Built once, on the first call; main keeps an iterator into it, which stays valid because the
    // map is never changed.
    static const QMap<QString, TSiteCommand> commands = {
        {QStringLiteral("serve"), TSiteCommand{QStringList{"listen", "root", "idle-exit", "request-timeout",
                                                           "max-connections", "log-size"},
                                               QStringList(), false}},
        {QStringLiteral("stop"), TSiteCommand{QStringList{"root"}, QStringList(), false}},
        {QStringLiteral("nginx-config"),
         TSiteCommand{QStringList{"root", "listen", "site", "server-name"}, QStringList(), false}},
        {QStringLiteral("publish"),
         TSiteCommand{QStringList{"version", "info", "package", "updater", "updater-version", "korvane",
                                  "pelmiro", "key", "also-key", "base-url", "root"},
                      QStringList{"force"}, false}},
        {QStringLiteral("sign"), TSiteCommand{QStringList{"version", "key"}, QStringList(), true}},
    };
    return commands;
}

QList<QCommandLineOption> OptionsOf(const TSiteCommand& command)
{
    QList<QCommandLineOption> options;
    for (const QString& name : command.values)
        options.append(QCommandLineOption(name, QString(), name.toUpper()));
    for (const QString& name : command.flags)
        options.append(QCommandLineOption(name));
    return options;
}

// An option's value, or `fallback` when it is not given.
QString Value(const QCommandLineParser& line, const QString& name, const QString& fallback = QString())
{
    // isSet tells an option given with an empty value from an absent one, so an empty --info stays
    // empty rather than taking the fallback.
    return line.isSet(name) ? line.value(name) : fallback;
}

int Fail(const QString& message)
{
    // Returning 1 lets each command end with return Fail(...) and use it as the exit status.
    std::fprintf(stderr, "vorka-site: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// A whole number option within [low, high]; *value is left as it is when the option is absent.
bool NumberOption(const QCommandLineParser& line, const QString& name, long long low, long long high,
                  long long* value)
{
    if (!line.isSet(name))
        return true;
    // toLongLong fails on text that is not a number and on overflow; *value is written even when
    // it is out of range, but the caller then fails as a whole. For example, --request-timeout 0
    // is below 1 and gives false.
    bool ok = false;
    *value = line.value(name).toLongLong(&ok);
    return ok && *value >= low && *value <= high;
}

bool ReadLimits(const QCommandLineParser& line, TSiteLimits* limits, long long* idleExit)
{
    // The defaults come from TSiteLimits. Both values are read as long long and checked against
    // their ranges before they are narrowed to int and unsigned.
    long long requestSeconds = limits->iRequestSeconds;
    long long maxConnections = limits->iMaxConnections;
    *idleExit = 0;
    // The first bad option stops the chain. log-size is read straight into limits, so limits can
    // be partly changed on failure, but Serve then gives up; an idle-exit of 0 means the site
    // never ends for being idle.
    if (!NumberOption(line, QStringLiteral("idle-exit"), 0, 365LL * 24 * 3600, idleExit) ||
        !NumberOption(line, QStringLiteral("request-timeout"), 1, 3600, &requestSeconds) ||
        !NumberOption(line, QStringLiteral("max-connections"), 1, 1000000, &maxConnections) ||
        !NumberOption(line, QStringLiteral("log-size"), 1024, 1LL << 40, &limits->iLogBytes))
        return false;
    // The ranges above cap these values at 3600 and 1000000, so the narrowing cannot overflow.
    limits->iRequestSeconds = int(requestSeconds);
    limits->iMaxConnections = unsigned(maxConnections);
    return true;
}

// Each open connection is a descriptor: the soft limit goes up to the hard one, and the connection cap
// stays below what remains.
void FitConnectionsToDescriptors(TSiteLimits* limits)
{
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0)
        return;
    // The soft limit is raised to the hard one; the result of setrlimit is not checked, and the
    // next getrlimit reads whatever took effect.
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
    // 64 descriptors are kept back for other files. With a soft limit of 1024 and a cap of 10000,
    // the cap becomes 960; when the limit is 128 or less, the cap is set to 64.
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < rlim_t(limits->iMaxConnections) + 64)
        limits->iMaxConnections = unsigned(files.rlim_cur > 128 ? files.rlim_cur - 64 : 64);
}

int Serve(const QCommandLineParser& line)
{
    // EnsureDefaults runs before binding, so a failure to set up the folder ends the run before
    // any port is taken.
    const TSiteFolder folder(Value(line, QStringLiteral("root"), TSiteFolder::DefaultRoot()));
    QString error;
    if (!folder.EnsureDefaults(&error))
        return Fail(error);
    const QString listen = Value(line, QStringLiteral("listen"),
                                 QStringLiteral("127.0.0.1:%1").arg(BuiltinSettings::LocalSitePort()));
    // lastIndexOf lets the host itself contain colons. colon <= 0 rejects a missing colon and an
    // empty host, and port 0 asks Bind for any free port.
    const qsizetype colon = listen.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const int port = listen.mid(colon + 1).toInt(&portOk);
    if (colon <= 0 || !portOk || port < 0 || port > 65535)
        return Fail(QStringLiteral("--listen wants HOST:PORT, not %1").arg(listen));
    TSiteLimits limits;
    long long idleExit = 0;
    if (!ReadLimits(line, &limits, &idleExit))
        return Fail(QStringLiteral("--idle-exit, --request-timeout, --max-connections and --log-size want "
                                   "whole numbers in range"));
    // This runs after the options are read, so a --max-connections above what the descriptors
    // allow is lowered here.
    FitConnectionsToDescriptors(&limits);

    // SIGINT and SIGTERM end the site cleanly: a thread waits for them instead of a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The signals are blocked before the server and the waiter exist, so every thread started
    // later inherits the mask; SIGINT and SIGTERM then stay pending for sigwait instead of ending
    // the process.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    TSiteServer server(folder, limits);
    // Bind returns the port it actually bound, which is the one printed below; this matters when
    // port 0 was asked for.
    const int bound = server.Bind(listen.left(colon).toStdString(), port);
    if (bound < 0)
        return Fail(QStringLiteral("cannot listen on %1 (is a site already running there?)").arg(listen));
    // The pid file is written only after a successful bind, so stop never finds the pid of a site
    // that failed to listen; a failure to write it is ignored.
    QFile pid(folder.PidFile());
    if (pid.open(QIODevice::WriteOnly | QIODevice::Truncate))
        pid.write(QByteArray::number(qint64(getpid())) + '\n');
    pid.close();
    std::printf("vorka-site: listening on http://%s:%d/ serving %s\n",
                listen.left(colon).toLocal8Bit().constData(), bound, folder.Root().toLocal8Bit().constData());
    // The flush makes the line visible at once to a parent reading a pipe, before Run blocks.
    std::fflush(stdout);

    // stopSignals is captured by value and server by reference; the thread is joined before server
    // goes out of scope.
    std::thread waiter([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.Stop();
    });
    const bool ran = server.Run(int(idleExit));
    if (waiter.joinable()) {
        // When Run ended on idle exit, the waiter is still in sigwait. This SIGTERM, blocked in
        // its mask, completes that wait, and its Stop call then comes after Run has returned.
        pthread_kill(waiter.native_handle(), SIGTERM); // wakes the waiter when the server ended alone
        waiter.join();
    }
    QFile::remove(folder.PidFile());
    return ran ? 0 : 1;
}

// Ends the site of a folder: only a process of ours that is vorka-site.
int StopSite(const QCommandLineParser& line)
{
    const TSiteFolder folder(Value(line, QStringLiteral("root"), TSiteFolder::DefaultRoot()));
    QFile file(folder.PidFile());
    if (!file.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("no site is running for %1").arg(folder.Root()));
    // Empty or non-numeric content parses to 0, which the pid <= 0 check rejects.
    const pid_t pid = pid_t(file.readAll().trimmed().toLongLong());
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    // The process must exist as /proc/PID, its executable's file name must be vorka-site, and it
    // must belong to the current user. A leftover pid file whose number now belongs to another
    // process fails these checks and is removed.
    if (pid <= 0 ||
        QFileInfo(proc + QStringLiteral("/exe")).symLinkTarget().section(QLatin1Char('/'), -1) !=
            QLatin1String("vorka-site") ||
        QFileInfo(proc).ownerId() != getuid()) {
        QFile::remove(folder.PidFile());
        return Fail(QStringLiteral("no site is running for %1").arg(folder.Root()));
    }
    kill(pid, SIGTERM);
    // kill with signal 0 only tests whether the process still exists; the loop polls up to 100
    // times, 50 ms apart, for about five seconds in all.
    for (int i = 0; i < 100 && kill(pid, 0) == 0; ++i)
        usleep(50 * 1000);
    // A site that is still alive after the wait is reported as a failure; its pid file is left in
    // place.
    return kill(pid, 0) == 0 ? Fail(QStringLiteral("the site (process %1) did not stop").arg(pid)) : 0;
}

int NginxConfig(const QCommandLineParser& line)
{
    const TSiteFolder folder(Value(line, QStringLiteral("root"), TSiteFolder::DefaultRoot()));
    TNginxOptions options;
    // Each nginx option falls back to the default that TNginxOptions already holds.
    options.sListen = Value(line, QStringLiteral("listen"), options.sListen);
    options.sSite = Value(line, QStringLiteral("site"), options.sSite);
    options.sServerName = Value(line, QStringLiteral("server-name"), options.sServerName);
    for (const QString& value : {folder.Root(), options.sListen, options.sSite, options.sServerName}) {
        // A value holding whitespace, ';', braces, quotes, '$' or a backslash is rejected before
        // anything is printed, so either the whole block is printed or nothing is.
        if (value.contains(QRegularExpression(QStringLiteral("[\\s;{}\"'$\\\\]"))))
            return Fail(QStringLiteral("nginx-config: %1 holds a blank or a character nginx reads as syntax")
                            .arg(value));
    }
    std::fputs(NginxServerBlock(folder, options).toUtf8().constData(), stdout);
    return 0;
}

int Publish(const QCommandLineParser& line)
{
    TPublishOptions options;
    options.sVersion = Value(line, QStringLiteral("version"));
    options.sInfo = Value(line, QStringLiteral("info"));
    // --force is the only flag; options that are not given stay empty strings, and
    // TSitePublisher::Publish decides which of them it needs.
    options.bForce = line.isSet(QStringLiteral("force"));
    options.sPackage = Value(line, QStringLiteral("package"));
    options.sUpdater = Value(line, QStringLiteral("updater"));
    options.sUpdaterVersion = Value(line, QStringLiteral("updater-version"));
    options.sKorvaneUrl = Value(line, QStringLiteral("korvane"));
    options.sPelmiroUrl = Value(line, QStringLiteral("pelmiro"));
    options.sKeyFile = Value(line, QStringLiteral("key"));
    options.sAlsoKeyFile = Value(line, QStringLiteral("also-key"));
    options.sBaseUrl = Value(line, QStringLiteral("base-url"));
    const TSiteFolder folder(Value(line, QStringLiteral("root"), TSiteFolder::DefaultRoot()));
    QString error;
    if (!TSitePublisher(folder).Publish(options, &error))
        return Fail(error);
    std::printf("vorka-site: published version %s in %s\n", options.sVersion.toLocal8Bit().constData(),
                folder.ConfigXml().toLocal8Bit().constData());
    return 0;
}

int Sign(const QCommandLineParser& line)
{
    const QString version = Value(line, QStringLiteral("version"));
    // sign wants exactly one positional argument, the package, and a non-empty --version.
    if (line.positionalArguments().size() != 1 || version.isEmpty())
        return Fail(QStringLiteral("sign wants PACKAGE.zip --version V"));
    QString error;
    if (!TSitePublisher::Sign(line.positionalArguments().first(), version, Value(line, QStringLiteral("key")),
                              &error))
        return Fail(error);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The command comes first; without one the site serves.
    QStringList arguments = TCommandLine::Arguments(argc, argv);
    // With no command the site serves, so "vorka-site --listen HOST:PORT" runs the server.
    QString command = QStringLiteral("serve");
    // Index 0 is the program name. The first argument that does not start with '-' is taken as the
    // command and removed, so the parser sees only options and files.
    if (arguments.size() > 1 && !arguments.at(1).startsWith(QLatin1Char('-')))
        command = arguments.takeAt(1);
    const auto known = Commands().constFind(command);
    // An unknown command is still parsed, with no options, so that the program can end with
    // Parse's status before the unknown-command error below.
    TCommandLine line(QStringLiteral("vorka-site"), QString::fromUtf8(kHelp),
                      known == Commands().constEnd() ? QList<QCommandLineOption>() : OptionsOf(*known));
    if (const std::optional<int> status = line.Parse(arguments))
        return *status;
    if (known == Commands().constEnd())
        return line.Fail(QStringLiteral("unknown command %1").arg(command));
    // Positional arguments are checked here because the parser accepts them for every command.
    if (!known->takesPackage && !line.Parser().positionalArguments().isEmpty())
        return line.Fail(
            QStringLiteral("%1 takes no file: %2").arg(command, line.Parser().positionalArguments().first()));
    if (command == QLatin1String("serve"))
        return Serve(line.Parser());
    if (command == QLatin1String("stop"))
        return StopSite(line.Parser());
    if (command == QLatin1String("nginx-config"))
        return NginxConfig(line.Parser());
    if (command == QLatin1String("publish"))
        return Publish(line.Parser());
    // Every other known command has been handled above, so only sign is left.
    return Sign(line.Parser());
}

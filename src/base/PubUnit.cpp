/*
 * Provides the shared helpers on Linux, reading /proc for the program's own path and for other
 * processes. The process helpers share one path: OwnProcessIds lists the numeric /proc entries
 * owned by the current user, ProcessProgram or ProgramProcesses read each one's exe link, and
 * Terminate sends SIGKILL or ends the own process with _exit(0). The log mutex, the message
 * presenter and the URL opener are function-local statics made on first use, and the one mutex
 * serialises log writes. GetFileVer reads a version straight from the ELF section table without
 * loading the program.
 */
#include "base/PubUnit.h"

#include "base/BuiltinSettings.h"
#include "base/ProgramPlaces.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QRandomGenerator>

#include <elf.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

// Atomic because WriteLog reads it from several threads without taking the log mutex.
std::atomic<bool> LogEnabled{false};

namespace {

QString OwnProgramPath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QMutex& LogMutex()
{
    static QMutex mutex;
    return mutex;
}

MessagePresenter& Presenter()
{
    static MessagePresenter presenter;
    return presenter;
}

// The four 16-bit numbers of the ".fileversion" section of a 64-bit ELF file, or false.
bool ReadElfVersion(const QString& path, quint16 (&version)[4])
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    Elf64_Ehdr header;
    if (file.read(reinterpret_cast<char*>(&header), sizeof header) != sizeof header)
        return false;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return false;
    // The section table is read straight into Elf64_Shdr structs, so a different entry size is
    // refused. So is a string-table index outside the table.
    if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum)
        return false;
    QVector<Elf64_Shdr> sections(header.e_shnum);
    if (!file.seek(header.e_shoff))
        return false;
    // e_shnum is 16 bits, so at most 65535 headers of 64 bytes each are read.
    const qint64 tableSize = qint64(sizeof(Elf64_Shdr)) * header.e_shnum;
    if (file.read(reinterpret_cast<char*>(sections.data()), tableSize) != tableSize)
        return false;
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    if (!file.seek(names.sh_offset))
        return false;
    const QByteArray nameTable = file.read(qint64(names.sh_size));
    for (const Elf64_Shdr& section : sections) {
        // A name offset outside the string table is skipped rather than read past its end.
        if (section.sh_name >= quint64(nameTable.size()))
            continue;
        if (std::strcmp(nameTable.constData() + section.sh_name, ".fileversion") != 0)
            continue;
        // A SHT_NOBITS section has no bytes in the file, and one shorter than 8 bytes cannot hold
        // four 16-bit numbers. Either case ends the search with false rather than trying a later
        // section of the same name.
        if (section.sh_type == SHT_NOBITS || section.sh_size < sizeof version)
            return false;
        if (!file.seek(section.sh_offset))
            return false;
        return file.read(reinterpret_cast<char*>(version), sizeof version) == sizeof version;
    }
    return false;
}

// Case-insensitive for A-Z only, other characters as they are.
bool SameNameAsciiCase(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        QChar x = a[i], y = b[i];
        // Case is folded only when both characters are ASCII: 'A' and 'a' match, but 'É' and 'é'
        // are compared exactly and differ.
        if (x.unicode() < 128 && y.unicode() < 128) {
            if (std::tolower(x.unicode()) != std::tolower(y.unicode()))
                return false;
        } else if (x != y) {
            return false;
        }
    }
    return true;
}

// The program file of a process: the target of /proc/PID/exe, else its comm name.
QString ProcessProgram(const QString& pidDir)
{
    const QString exe = QFileInfo(pidDir + QStringLiteral("/exe")).symLinkTarget();
    if (!exe.isEmpty())
        return exe;
    QFile comm(pidDir + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.readAll()).trimmed();
}

// Ids of the processes that belong to this user.
QList<qint64> OwnProcessIds()
{
    QList<qint64> ids;
    const uid_t me = getuid();
    // Only numeric entries are processes, and stat on /proc/PID gives the owner uid. A process
    // that ends between the listing and the stat fails the stat and is left out.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        struct stat info;
        if (stat(QByteArray("/proc/" + entry.toLatin1()).constData(), &info) == 0 && info.st_uid == me)
            ids.append(pid);
    }
    return ids;
}

bool Terminate(qint64 pid)
{
    // The own process ends with _exit(0), giving exit status 0 rather than a death by signal; this
    // call does not return.
    if (pid == getpid())
        _exit(0);
    return ::kill(pid_t(pid), SIGKILL) == 0;
}

} // namespace

QString GetAppPath()
{
    // A non-blank AppDir setting wins. A relative one is made absolute against the current folder
    // and cleaned: "bin/../app" run from /home/u becomes "/home/u/app/".
    const QString configured = BuiltinSettings::Value(Builtin::AppDir);
    if (!configured.trimmed().isEmpty())
        return AddPathDelim(QDir::cleanPath(QDir(configured).absolutePath()));
    return AddPathDelim(QFileInfo(OwnProgramPath()).absolutePath());
}

QString GetExeName()
{
    return QFileInfo(OwnProgramPath()).fileName();
}

QString AddPathDelim(const QString& text)
{
    // Blank text comes back unchanged, so "" stays "" rather than becoming the root "/".
    if (text.trimmed().isEmpty() || text.endsWith(QLatin1Char('/')))
        return text;
    return text + QLatin1Char('/');
}

qint32 FileSizeOf(const QString& path)
{
    struct stat info;
    if (stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // Only the low 32 bits are kept and then read as signed: a file of 0xC0000000 bytes gives a
    // negative number, and one of exactly 4 GiB gives 0.
    return qint32(quint32(quint64(info.st_size) & 0xFFFFFFFFu));
}

QString GetFileVer(const QString& path)
{
    quint16 version[4];
    if (!ReadElfVersion(path, version))
        return QStringLiteral("1.0.0.0");
    return QStringLiteral("%1.%2.%3.%4").arg(version[0]).arg(version[1]).arg(version[2]).arg(version[3]);
}

bool WriteLog(const QString& text) noexcept
{
    if (!LogEnabled)
        return true;
    try {
        const QDateTime now = QDateTime::currentDateTime();
        const QLocale locale = QLocale::system();
        // The line is formatted before the mutex is taken, so only the folder lookup, the open and
        // the write run under the lock.
        const QString line = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                             locale.toString(now.time(), QLocale::LongFormat) + QStringLiteral(" : ") + text +
                             QStringLiteral("\r\n");
        QMutexLocker lock(&LogMutex());
        const QString folder = ProgramPlaces::LogFolder();
        QFile file(folder + QStringLiteral("logs.txt"));
        const QByteArray bytes = line.toUtf8();
        // A packaged install's log folder is made with its first line.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append) &&
            !(QDir().mkpath(folder) && file.open(QIODevice::WriteOnly | QIODevice::Append)))
            return false;
        // One write per call, made under the mutex, keeps lines from different threads whole. A
        // short write reports false.
        return file.write(bytes) == bytes.size();
    } catch (...) {
        return false; // out of memory
    }
}

QString DigitsOnly(const QString& text)
{
    QString digits;
    digits.reserve(text.size());
    for (QChar ch : text) {
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
            digits.append(ch);
    }
    return digits;
}

QString CopyBetween(const QString& open, const QString& close, const QString& text)
{
    const qsizetype start = text.indexOf(open);
    if (start < 0)
        return {};
    const QString rest = text.mid(start + open.size());
    // A missing `close` returns everything after `open`: CopyBetween("[", "]", "a[bc") gives "bc".
    const qsizetype end = rest.indexOf(close);
    return end < 0 ? rest : rest.left(end);
}

QString AfterLastChar(const QString& text, QChar ch, const QString& fallback)
{
    const qsizetype at = text.lastIndexOf(ch);
    return at < 0 ? fallback : text.mid(at + 1);
}

QString BeforeLastChar(const QString& text, QChar ch)
{
    const qsizetype at = text.lastIndexOf(ch);
    return at < 0 ? text : text.left(at);
}

qint32 RandomUpTo(qint32 n)
{
    if (n <= 0)
        return n;
    // Each call builds a fresh generator, seeded from the millisecond clock XORed with the address
    // of `n`.
    QRandomGenerator generator(quint32(QDateTime::currentMSecsSinceEpoch()) ^ quint32(quintptr(&n)));
    // bounded(n) gives 0..n-1, which is shifted to 1..n; for n = 6 the result is 1..6.
    return 1 + qint32(generator.bounded(quint32(n)));
}

int ShowMsg(const QString& text, const QString& caption, quint8 kind)
{
    // Kinds outside 1..4 return 0 before the presenter is consulted.
    if (kind < 1 || kind > 4)
        return 0;
    // An empty std::function tests false, which is how the case with no presenter installed is
    // told apart.
    if (Presenter())
        return Presenter()(text, caption, kind);
    return kind == 4 ? IDCANCEL : 0;
}

void SetMessagePresenter(MessagePresenter presenter)
{
    Presenter() = std::move(presenter);
}

namespace {

UrlOpener& Opener()
{
    static UrlOpener opener;
    return opener;
}

} // namespace

void SetUrlOpener(UrlOpener opener)
{
    Opener() = std::move(opener);
}

void OpenUrl(const QString& address)
{
    // startDetached passes the address as a single argv entry, so spaces or shell characters in it
    // are not interpreted.
    if (Opener())
        Opener()(address);
    else
        QProcess::startDetached(QStringLiteral("xdg-open"), {address});
}

bool KillProcessByName(const QString& name)
{
    bool matched = false, result = false, self = false;
    // Each candidate is matched by its base name or by its full program path, so the name "VORKA"
    // matches /opt/x/vorka.
    for (qint64 pid : OwnProcessIds()) {
        const QString program = ProcessProgram(QStringLiteral("/proc/%1").arg(pid));
        if (program.isEmpty())
            continue;
        const QString base = AfterLastChar(program, QLatin1Char('/'), program);
        if (!SameNameAsciiCase(base, name) && !SameNameAsciiCase(program, name))
            continue;
        matched = true;
        if (pid == getpid())
            self = true; // ended last, after every other match
        else
            result = Terminate(pid);
    }
    // The own process is ended only after all the others, because Terminate on it never returns.
    if (self)
        Terminate(getpid());
    // `result` holds only the outcome for the last other process. When the own process matched,
    // this line is never reached.
    return matched && result;
}

namespace {

// Other processes of this user that run the program file at `path`.
QList<qint64> ProgramProcesses(const QString& path)
{
    QList<qint64> found;
    // The comparison uses the absolute path and is case-sensitive; a relative `path` is resolved
    // against the current folder.
    const QString wanted = QFileInfo(path).absoluteFilePath();
    for (qint64 pid : OwnProcessIds()) {
        if (pid == getpid())
            continue;
        QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        // A program file replaced while running reads "<path> (deleted)".
        if (program.endsWith(QLatin1String(" (deleted)")))
            program.chop(10);
        if (program == wanted)
            found.append(pid);
    }
    return found;
}

} // namespace

bool ProgramRunning(const QString& path)
{
    return !ProgramProcesses(path).isEmpty();
}

void KillProgram(const QString& path)
{
    for (qint64 pid : ProgramProcesses(path))
        Terminate(pid);
}

bool KillProcessById(qint64 pid)
{
    // Only this user's processes can be ended: an unknown or foreign id gives false without
    // sending any signal.
    if (!OwnProcessIds().contains(pid))
        return false;
    return Terminate(pid);
}

/*
 * Has LibreOffice count, read or write worksheets through a Python bridge script. Each public call
 * makes a Run: Prepare checks the extension, the office and the interpreter, then makes a private
 * temporary folder that records the owning process id and holds a copy of the workbook. Execute
 * writes job.json, starts the bridge in a session of its own and waits while it keeps printing,
 * then reads answer.json and turns its code into a message for the user. A run that stalls or dies
 * has its process group and every process naming its folder killed. Before each run,
 * RemoveStaleRuns clears the folders of processes that no longer exist, and writes go to a part
 * file that is renamed onto the target.
 */
#include "sheets/TLibreOfficeEngine.h"

#include "base/PubUnit.h"
#include "sheets/TPartFile.h"
#include "sheets/WorkbookReasons.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QThread>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <signal.h>
#include <unistd.h>

namespace {

// Debian's interpreter: the one that carries the UNO module (python3-uno).
const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kBridgeScript = QStringLiteral("vorka_bridge.py");
// Holds the id of the process that made the run's folder; RemoveStaleRuns reads it back to judge
// whether the folder is abandoned.
const QString kOwnerFile = QStringLiteral("owner.pid");

// Processes whose command line holds `text`.
QList<pid_t> ProcessesNaming(const QString& text)
{
    QList<pid_t> found;
    const QByteArray needle = QFile::encodeName(text);
    // Each /proc entry with a numeric name is a process; its cmdline holds the arguments separated
    // by NUL bytes, so the needle is matched as a substring of them all.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        // A process that ends between the listing and the open fails to open and is skipped.
        if (number && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle))
            found << pid;
    }
    return found;
}

// Ends every process that names a run's folder (its bridge, its office, an office still starting), and
// waits until they are gone: a killed office may still write into its folder for a moment.
void EndProcessesNaming(const QString& folder)
{
    // At most 100 rounds of 50 ms, about five seconds; whatever is still alive after that is left
    // as it is.
    for (int wait = 0; wait < 100; ++wait) {
        const QList<pid_t> left = ProcessesNaming(folder);
        if (left.isEmpty())
            return;
        for (const pid_t pid : left)
            ::kill(pid, SIGKILL);
        QThread::msleep(50);
    }
}

QString Extension(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

QString NeedsOffice(const QString& verb, const QString& path)
{
    return QCoreApplication::translate(
               "TLibreOfficeEngine",
               "%1 .%2 workbooks needs LibreOffice Calc (libreoffice-calc-nogui) and python3-uno")
        .arg(verb, Extension(path));
}

QString RandomHex()
{
    // Up to 16 hex digits with no leading zeros, so each run gets a pipe name of its own and two
    // runs never share one office.
    return QString::number(QRandomGenerator::global()->generate64(), 16);
}

// Escapes the UTF-8 bytes one at a time. Bytes of 0x80 and above are negative as char but not
// below 0x20 once cast, so they are copied unchanged, which JSON allows for UTF-8 text.
void AppendJsonString(QByteArray& out, const QString& text)
{
    out += '"';
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += "\\u00" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    out += '"';
}

// "writes":[[row,["text",...]],...],"deleted":[row,...]
QByteArray ChangesJson(const TSheetChanges& changes)
{
    // Built as raw bytes, without its outer braces, so that Execute can splice it into the job.
    // For example, row 3 with texts a and b, plus deleted row 7, gives
    // "writes":[[3,["a","b"]]],"deleted":[7].
    QByteArray out = "\"writes\":[";
    for (size_t i = 0; i < changes.writes.size(); ++i) {
        const TRowValues& row = changes.writes[i];
        if (i)
            out += ',';
        out += '[' + QByteArray::number(row.row) + ",[";
        for (qsizetype t = 0; t < row.texts.size(); ++t) {
            if (t)
                out += ',';
            AppendJsonString(out, row.texts[t]);
        }
        out += "]]";
    }
    out += "],\"deleted\":[";
    for (size_t i = 0; i < changes.deletedRows.size(); ++i) {
        if (i)
            out += ',';
        out += QByteArray::number(changes.deletedRows[i]);
    }
    out += ']';
    return out;
}

QString Tail(const QByteArray& text)
{
    // Keeps only the last 600 bytes of the bridge's error output, which is where the final error
    // usually stands.
    return QString::fromUtf8(text.right(600)).trimmed();
}

// Why the office could not save the copy: a full disk in words of its own (the office's text for it is a
// code), else the office's reason. Checked while the office's part file still holds what it wrote.
QString SaveFailure(const QFileInfo& target, const QString& source, const QString& reason)
{
    const QStorageInfo disk(target.absolutePath());
    // The disk must have room for the source's size and for no less than 1 MiB: a 200 KB source
    // asks for 1,048,576 bytes, a 5 MB source for 5 MB.
    const qint64 needed = std::max<qint64>(QFileInfo(source).size(), 1 << 20);
    if (disk.isValid() && disk.bytesAvailable() < needed)
        return WorkbookReasons::DiskFull(target.fileName());
    return QCoreApplication::translate("TLibreOfficeEngine", "cannot save %1: %2")
        .arg(target.fileName(), reason);
}

} // namespace

// One run of the bridge: its own folder (office profile, private copy of the workbook, job and answer).
struct TLibreOfficeEngine::Run {
    // QTemporaryDir puts random characters in place of XXXXXX and by default removes the folder
    // with its content when the Run is destroyed.
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/vorka-office-XXXXXX")};
    QString office;
    QString source;
    QJsonObject job;
    // Execute appends these bytes to the compact JSON of `job`.
    QByteArray extraJob; // large parts of the job, already in JSON
    QJsonObject answer;
};

TLibreOfficeEngine::TLibreOfficeEngine() = default;

QString TLibreOfficeEngine::Name() const
{
    return QStringLiteral("LibreOffice");
}

// Gives the LibreOffice filter name for .xls, .xlsx and .ods. Any other extension gives an empty
// name, for which Prepare answers Declined instead of Failed.
QString TLibreOfficeEngine::FilterFor(const QString& path)
{
    const QString ext = Extension(path);
    if (ext == QLatin1String("xls"))
        return QStringLiteral("MS Excel 97");
    if (ext == QLatin1String("xlsx"))
        return QStringLiteral("Calc MS Excel 2007 XML");
    if (ext == QLatin1String("ods"))
        return QStringLiteral("calc8");
    return {};
}

EngineResult TLibreOfficeEngine::SheetCount(const QString& path, int& count, QString& error)
{
    Run run;
    const QString verb = QCoreApplication::translate("TLibreOfficeEngine", "reading");
    EngineResult result = Prepare(run, path, verb, error);
    if (result != EngineResult::Done)
        return result;
    run.job[QStringLiteral("op")] = QStringLiteral("count");
    result = Execute(run, verb, error);
    if (result == EngineResult::Done)
        count = run.answer.value(QStringLiteral("count")).toInt();
    return result;
}

EngineResult TLibreOfficeEngine::ReadSheet(const QString& path, int sheet, QStringList& rows, QString& error)
{
    Run run;
    const QString verb = QCoreApplication::translate("TLibreOfficeEngine", "reading");
    EngineResult result = Prepare(run, path, verb, error);
    if (result != EngineResult::Done)
        return result;
    const QString rowsPath = run.dir.filePath(QStringLiteral("rows.txt"));
    run.job[QStringLiteral("op")] = QStringLiteral("read");
    run.job[QStringLiteral("sheet")] = sheet;
    run.job[QStringLiteral("rows")] = rowsPath;
    result = Execute(run, verb, error);
    if (result != EngineResult::Done)
        return result;

    QFile file(rowsPath);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QCoreApplication::translate("TLibreOfficeEngine",
                                            "LibreOffice gave no rows for worksheet %1 of %2")
                    .arg(sheet)
                    .arg(path);
        return EngineResult::Failed;
    }
    const QString text = QString::fromUtf8(file.readAll());
    // An empty file gives no rows rather than one empty row; text ending in a newline keeps a
    // final empty element.
    rows = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    return EngineResult::Done;
}

EngineResult TLibreOfficeEngine::WriteCopy(const QString& path, const TSheetChanges& changes,
                                           const QString& target, QString& error)
{
    const QFileInfo targetInfo(target);
    const QString verb = QCoreApplication::translate("TLibreOfficeEngine", "saving");
    Run run;
    EngineResult result = Prepare(run, path, verb, error);
    if (result != EngineResult::Done)
        return result;
    // Prepare runs first, so a missing source, office or script is reported before a bad target
    // folder.
    if (targetInfo.fileName().isEmpty() || !targetInfo.absoluteDir().exists()) {
        error = QCoreApplication::translate("TLibreOfficeEngine", "cannot save %1: its folder does not exist")
                    .arg(target);
        return EngineResult::Failed;
    }
    // The copy is written in the format its name says; a name without an extension keeps the source's.
    const QString filter = targetInfo.suffix().isEmpty() ? FilterFor(path) : FilterFor(target);
    if (filter.isEmpty()) {
        error = QCoreApplication::translate("TLibreOfficeEngine",
                                            "cannot save %1: a copy is saved as .xlsx, .xls or .ods, not .%2")
                    .arg(targetInfo.fileName(), targetInfo.suffix());
        return EngineResult::Failed;
    }

    // The office writes beside the target; only a finished file is renamed to the target's name.
    TPartFile::RemoveStale(target);
    const QString part = TPartFile::PathFor(target);
    run.job[QStringLiteral("op")] = QStringLiteral("write");
    run.job[QStringLiteral("sheet")] = changes.sheet;
    run.job[QStringLiteral("firstCol")] = changes.firstCol;
    run.job[QStringLiteral("target")] = part;
    run.job[QStringLiteral("filter")] = filter;
    // The changes can be large, so they go into the job as ready-made JSON and not through
    // QJsonObject.
    run.extraJob = ChangesJson(changes);
    result = Execute(run, verb, error);
    // The "store" code means the office could not save. SaveFailure runs here, before the part
    // file is removed below, so the space the office took is still counted.
    if (result == EngineResult::Failed &&
        run.answer.value(QStringLiteral("code")).toString() == QLatin1String("store"))
        error = SaveFailure(targetInfo, path, run.answer.value(QStringLiteral("error")).toString());
    // std::rename returns nonzero on failure and sets errno, which goes into the message.
    if (result == EngineResult::Done &&
        std::rename(QFile::encodeName(part).constData(),
                    QFile::encodeName(targetInfo.absoluteFilePath()).constData())) {
        error = QCoreApplication::translate("TLibreOfficeEngine", "cannot save %1: %2")
                    .arg(target, QString::fromLocal8Bit(std::strerror(errno)));
        result = EngineResult::Failed;
    }
    // The part file goes on every failure, a failed rename included, so no half copy stays beside
    // the target.
    if (result != EngineResult::Done)
        QFile::remove(part);
    return result;
}

EngineResult TLibreOfficeEngine::Prepare(Run& run, const QString& path, const QString& verb, QString& error)
{
    // Runs at the start of every Prepare, so each new run first clears what killed runs left.
    RemoveStaleRuns();
    if (FilterFor(path).isEmpty()) {
        error = QCoreApplication::translate("TLibreOfficeEngine", "LibreOffice is not used for .%1 files")
                    .arg(Extension(path));
        return EngineResult::Declined;
    }
    if (!QFileInfo(path).isFile()) {
        error = QCoreApplication::translate("TLibreOfficeEngine", "the workbook %1 does not exist").arg(path);
        return EngineResult::Failed;
    }
    // An office program set on the engine is used instead of searching PATH for soffice.
    run.office =
        officeProgram_.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("soffice")) : officeProgram_;
    if (run.office.isEmpty() || !QFileInfo(run.office).isExecutable() || !QFileInfo(kPython).isExecutable()) {
        error = NeedsOffice(verb, path);
        return EngineResult::Failed;
    }
    const QString script = GetAppPath() + kBridgeScript;
    if (!QFileInfo::exists(script)) {
        error = QCoreApplication::translate(
                    "TLibreOfficeEngine",
                    "the program's LibreOffice bridge %1 is missing; install the program again")
                    .arg(script);
        return EngineResult::Failed;
    }
    if (!run.dir.isValid()) {
        error = QCoreApplication::translate("TLibreOfficeEngine", "cannot make a temporary folder: %1")
                    .arg(run.dir.errorString());
        return EngineResult::Failed;
    }
    // The folder names its process, so a later run can tell it was left by one that was killed.
    QFile owner(run.dir.filePath(kOwnerFile));
    // A write that returns 0 or less counts as failed: without the owner file, RemoveStaleRuns
    // could never remove this folder.
    if (!owner.open(QIODevice::WriteOnly) ||
        owner.write(QByteArray::number(QCoreApplication::applicationPid())) <= 0) {
        error =
            QCoreApplication::translate("TLibreOfficeEngine", "cannot write into the temporary folder %1: %2")
                .arg(run.dir.path(), owner.errorString());
        return EngineResult::Failed;
    }
    owner.close();
    // A private copy: the office leaves lock files beside what it opens, and the target may be the source.
    run.source = run.dir.filePath(QStringLiteral("source.") + Extension(path));
    QFile original(path);
    if (!original.copy(run.source)) {
        error = QCoreApplication::translate("TLibreOfficeEngine", "cannot read %1: %2")
                    .arg(path, original.errorString());
        return EngineResult::Failed;
    }
    run.job[QStringLiteral("soffice")] = run.office;
    run.job[QStringLiteral("profile")] =
        QUrl::fromLocalFile(run.dir.filePath(QStringLiteral("profile"))).toString(QUrl::FullyEncoded);
    // Execute removes the pipe this name leaves behind once the run ends.
    run.job[QStringLiteral("pipe")] = QStringLiteral("vorka_") + RandomHex();
    run.job[QStringLiteral("source")] = run.source;
    run.job[QStringLiteral("name")] = QFileInfo(path).fileName();
    run.job[QStringLiteral("answer")] = run.dir.filePath(QStringLiteral("answer.json"));
    return EngineResult::Done;
}

EngineResult TLibreOfficeEngine::Execute(Run& run, const QString& verb, QString& error)
{
    const QString jobPath = run.dir.filePath(QStringLiteral("job.json"));
    // Prepare always fills `job`, so its compact JSON is a non-empty object ending in '}'.
    // Chopping that brace and appending ",extra}" turns {"op":"write"} into
    // {"op":"write","writes":[],"deleted":[]}.
    QByteArray jobText = QJsonDocument(run.job).toJson(QJsonDocument::Compact);
    if (!run.extraJob.isEmpty()) {
        jobText.chop(1);
        jobText += ',' + run.extraJob + '}';
    }
    QFile jobFile(jobPath);
    if (!jobFile.open(QIODevice::WriteOnly) || jobFile.write(jobText) != jobText.size() || !jobFile.flush()) {
        error = QCoreApplication::translate("TLibreOfficeEngine", "cannot write %1: %2")
                    .arg(jobPath, jobFile.errorString());
        return EngineResult::Failed;
    }
    jobFile.close();

    QProcess bridge;
    bridge.setProgram(kPython);
    bridge.setArguments({GetAppPath() + kBridgeScript, jobPath});
    // With a null stdin the bridge or the office can never block waiting for input.
    bridge.setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(
        QStringLiteral("PYTHONHOME")); // they could point Debian's interpreter at another one's modules
    env.remove(QStringLiteral("PYTHONPATH"));
    // The office's own temporary files go into the run's folder, and with it, even when it is killed.
    env.insert(QStringLiteral("TMPDIR"), run.dir.path());
    bridge.setProcessEnvironment(env);
    // The bridge leads a process group of its own; the office it starts joins it, so one signal ends both.
    bridge.setChildProcessModifier([] { ::setsid(); });
    bridge.start();
    if (!bridge.waitForStarted()) {
        error = QStringLiteral("%1: %2").arg(NeedsOffice(verb, run.source), bridge.errorString());
        return EngineResult::Failed;
    }
    const bool finished = WaitForBridge(bridge, error);
    if (!finished || bridge.exitStatus() != QProcess::NormalExit)
        EndProcessesNaming(run.dir.path() + QLatin1Char('/'));
    // An office that was killed leaves its pipe behind.
    QFile::remove(QStringLiteral("/tmp/OSL_PIPE_%1_%2")
                      .arg(::getuid())
                      .arg(run.job[QStringLiteral("pipe")].toString()));

    QFile answerFile(run.job[QStringLiteral("answer")].toString());
    if (answerFile.open(QIODevice::ReadOnly))
        run.answer = QJsonDocument::fromJson(answerFile.readAll()).object();
    // An answer that says ok counts as done even when the bridge was killed or crashed after
    // writing it.
    if (run.answer.value(QStringLiteral("ok")).toBool())
        return EngineResult::Done;
    // WaitForBridge has already put the reason (stopped or timed out) into `error`.
    if (!finished)
        return EngineResult::Failed;
    const QString code = run.answer.value(QStringLiteral("code")).toString();
    const QString reason = run.answer.value(QStringLiteral("error")).toString();
    if (code == QLatin1String("no-uno") || code == QLatin1String("no-office"))
        error = QStringLiteral("%1 (%2)").arg(NeedsOffice(verb, run.source), reason);
    else if (code == QLatin1String("open"))
        error = WorkbookReasons::Damaged(run.job[QStringLiteral("name")].toString());
    else if (code == QLatin1String("no-sheet"))
        error = WorkbookReasons::NoWorksheet(run.job[QStringLiteral("name")].toString(),
                                             run.job[QStringLiteral("sheet")].toInt());
    else if (!reason.isEmpty())
        error = QCoreApplication::translate("TLibreOfficeEngine", "LibreOffice failed: %1").arg(reason);
    else
        error = QCoreApplication::translate("TLibreOfficeEngine",
                                            "the LibreOffice bridge ended without an answer: %1")
                    .arg(Tail(bridge.readAllStandardError()));
    return EngineResult::Failed;
}

void TLibreOfficeEngine::RemoveStaleRuns()
{
    // A run of a process that was killed: its office may still run on its profile, and its folder
    // holds a copy of a workbook. Both go.
    const QDir temp(QDir::tempPath());
    // QDir::Hidden is listed too, so folders whose names start with a dot are not missed.
    for (const QString& name :
         temp.entryList({QStringLiteral("vorka-office-*")}, QDir::Dirs | QDir::Hidden)) {
        QFile owner(temp.filePath(name + QLatin1Char('/') + kOwnerFile));
        if (!owner.open(QIODevice::ReadOnly))
            continue; // being made right now, or not one of ours
        // Folders of a running process, this one's own runs included, are left alone.
        if (TPartFile::ProcessAlive(owner.readAll().trimmed().toLongLong()))
            continue;
        const QString folder = temp.filePath(name) + QLatin1Char('/');
        // The processes go first, because a killed office may still write into the folder while it
        // is being removed.
        EndProcessesNaming(folder);
        QDir(folder).removeRecursively();
    }
}

bool TLibreOfficeEngine::WaitForBridge(QProcess& bridge, QString& error)
{
    QElapsedTimer quiet;
    quiet.start();
    // Polls every 200 ms. The quiet timer restarts whenever the bridge prints, so stepTimeoutMs_
    // limits each silence, not the whole run: with 120000 the message says 120 seconds.
    while (!bridge.waitForFinished(200)) {
        // A bridge that has already exited counts as finished; Execute then checks its exit
        // status.
        if (bridge.state() == QProcess::NotRunning)
            break;
        if (!bridge.readAllStandardOutput().isEmpty())
            quiet.restart();
        // A worker asked to stop (the program is closing) does not wait for the office.
        const bool stopping = QThread::currentThread()->isInterruptionRequested();
        if (stopping || quiet.elapsed() > stepTimeoutMs_) {
            // Still running, so its process group is still ours to end.
            ::kill(-pid_t(bridge.processId()), SIGKILL);
            // Waits without limit, so the killed bridge is reaped before its error output and exit
            // status are read.
            bridge.waitForFinished(-1);
            error = stopping ? QCoreApplication::translate("TLibreOfficeEngine",
                                                           "stopped before LibreOffice had finished")
                             : QCoreApplication::translate(
                                   "TLibreOfficeEngine",
                                   "LibreOffice did not finish a step within %1 seconds and was stopped")
                                   .arg(stepTimeoutMs_ / 1000.0);
            return false;
        }
    }
    return true;
}

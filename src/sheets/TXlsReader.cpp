#include "sheets/TXlsReader.h"

#include "base/ProgramPlaces.h"
#include "sheets/TXlsFrameReader.h"
#include "sheets/WorkbookReasons.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <atomic>

using XlsRowFrames::Outcome;

const char* const TXlsReader::kProgram = "vorka-xlsread";

namespace {

std::atomic<qint64> timeLimitMs{5 * 60 * 1000};

enum class ChildRun { NotStarted, Failed, Finished };

// Runs the child for `sheet` (0: the count) and feeds its output to `frames`. Finished only when the
// child ended by itself, with exit 0, within the time limit and without breaking the form.
ChildRun RunChild(const QString& program, const QString& path, int sheet, TXlsFrameReader& frames)
{
    QProcess child;
    child.setProgram(program);
    child.setArguments({QString::number(sheet), path});
    child.setStandardInputFile(QProcess::nullDevice());
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QIODevice::ReadOnly);
    if (!child.waitForStarted(30000))
        return ChildRun::NotStarted;
    const QDeadlineTimer deadline(timeLimitMs.load());
    bool intact = true;
    while (intact && child.state() == QProcess::Running && !deadline.hasExpired()) {
        const int step = int(std::clamp<qint64>(deadline.remainingTime(), 0, 1000));
        // A child that closed its output but runs on is waited for, not polled.
        if (!child.waitForReadyRead(step))
            child.waitForFinished(step);
        intact = frames.Feed(child.readAllStandardOutput());
    }
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished(30000);
        return ChildRun::Failed;
    }
    intact = intact && frames.Feed(child.readAllStandardOutput());
    const bool exited = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    return intact && exited ? ChildRun::Finished : ChildRun::Failed;
}

// The result for an answer that ended in `outcome`, with its words in `error`.
EngineResult Refused(const QString& path, Outcome outcome, int sheet, QString& error)
{
    const QString name = QFileInfo(path).fileName();
    switch (outcome) {
    case Outcome::Protected:
        error = WorkbookReasons::Protected(name);
        break;
    case Outcome::NoWorksheets:
        error = WorkbookReasons::NoWorksheets(name);
        break;
    case Outcome::NoWorksheet:
        error = WorkbookReasons::NoWorksheet(name, sheet);
        break;
    default:
        error = WorkbookReasons::Damaged(name);
        break;
    }
    return EngineResult::Failed;
}

// The child's answer when it is whole and Done; otherwise Failed with the reason in `error`.
EngineResult Ask(const QString& path, int sheet, TXlsFrameReader& frames, QString& error)
{
    const QString program = ProgramPlaces::ProgramFile(QString::fromLatin1(TXlsReader::kProgram));
    const ChildRun run = RunChild(program, path, sheet, frames);
    if (run == ChildRun::NotStarted) {
        error = WorkbookReasons::NoReader(QFileInfo(path).fileName(), program);
        return EngineResult::Failed;
    }
    if (run != ChildRun::Finished || !frames.Complete())
        return Refused(path, Outcome::Damaged, sheet, error);
    if (frames.Result() != Outcome::Done)
        return Refused(path, frames.Result(), sheet, error);
    return EngineResult::Done;
}

} // namespace

void TXlsReader::SetTimeLimit(std::chrono::milliseconds limit)
{
    timeLimitMs = limit.count();
}

EngineResult TXlsReader::SheetCount(const QString& path, int& count, QString& error)
{
    TXlsFrameReader frames(TXlsFrameReader::Asked::Count);
    const EngineResult result = Ask(path, 0, frames, error);
    if (result == EngineResult::Done)
        count = int(frames.SheetCount());
    return result;
}

EngineResult TXlsReader::ReadSheet(const QString& path, int sheet, QStringList& rows, QString& error)
{
    rows.clear();
    // Sheet 0 asks the child for the count: no worksheet has that number.
    if (sheet < 1)
        return Refused(path, Outcome::NoWorksheet, sheet, error);
    TXlsFrameReader frames(TXlsFrameReader::Asked::Rows);
    const EngineResult result = Ask(path, sheet, frames, error);
    if (result == EngineResult::Done)
        rows = frames.TakeRows();
    return result;
}

/*
 * Drives the batch through the Qt event loop. Start checks --output and opens the segment store,
 * then starts the background segment load and the first workbook together, so reading and loading
 * overlap. StartNext takes the workbooks in order, reports those that Precheck rejects, and holds
 * at most one TBatchJob. A job learns that the segments are ready either when it is created after
 * the load or later from LoadDone. JobDone records each outcome and queues the next step. Finish
 * prints the totals, saves the picture and passes the exit status to QCoreApplication::exit.
 */
#include "TBatchRun.h"

#include "TBatchJob.h"

#include "engine/ESQLiteException.h"
#include "engine/TDataManager.h"
#include "sheets/TWorkbookFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace {

// Adds the newline before encoding and flushes each time, so a line goes out whole and at once.
void Print(FILE* stream, const QString& text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// A name or reason as it stands in the one line a workbook gets: a line break or other control character
// in a file name is written as an escape (\n, \t, \xHH), a backslash as \\, so lines never split.
QString OneLine(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // The backslash itself is escaped, so an escaped newline "\n" cannot be mistaken for a
        // real backslash followed by n.
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::LineSeparator ||
                 c == QChar::ParagraphSeparator)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// The path a file is known by, whether it exists yet or not, so that two spellings of one file match.
QString Canonical(const QString& path)
{
    const QFileInfo file(path);
    // canonicalFilePath resolves links and dot segments, but it is empty for a file that does not
    // exist.
    const QString existing = file.canonicalFilePath();
    if (!existing.isEmpty())
        return existing;
    // For a result not written yet, the folder is resolved and the name appended. If the folder is
    // missing too, the plain absolute path is used.
    const QString folder = file.absoluteDir().canonicalPath();
    return folder.isEmpty() ? file.absoluteFilePath() : QDir(folder).filePath(file.fileName());
}

// "name<TAB>count" lines, the largest count first.
void PrintCounts(const QString& title, const QHash<QString, qint64>& counts)
{
    // An empty key, meaning a resolved row with no province or carrier text, is shown as (none).
    QList<QPair<QString, qint64>> sorted;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        sorted.append(
            {it.key().isEmpty() ? QCoreApplication::translate("TBatchRun", "(none)") : it.key(), it.value()});
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        // Equal counts are ordered by name, so the listing does not depend on QHash's iteration
        // order.
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    Print(stdout, title);
    for (const auto& [name, count] : sorted)
        Print(stdout, QStringLiteral("  %1\t%2").arg(name).arg(count));
}

} // namespace

TBatchRun::TBatchRun(const TBatchOptions& options, bool terminal, SummaryModule::TSavePng savePng)
    : options_(options), savePng_(savePng), progress_(terminal)
{
    progress_.Follow(jobs_.Progress());
    // The controller is configured before any job exists, so every job runs with the same
    // settings.
    jobs_.SetShowsRows(false);
    jobs_.SetRemovesRepeats(options_.Dedupe());
    jobs_.SetStrictNumbers(options_.StrictNumbers());
    connect(&jobs_, &TJobController::SegmentLoadDone, this, &TBatchRun::LoadDone);
    // Every input is made canonical up front, so Precheck can refuse a result that would overwrite
    // any of them, even one not processed yet.
    for (const QString& workbook : options_.Workbooks())
        inputs_.insert(Canonical(workbook));
}

TBatchRun::~TBatchRun()
{
    // The job is destroyed explicitly at this point, before any other member goes.
    job_.reset();
}

void TBatchRun::Start()
{
    if (options_.Workbooks().size() > 1 && !options_.Output().isEmpty()) {
        const QFileInfo output(options_.Output());
        // An existing path must be a folder. A missing path is created together with its parents.
        // Either failure ends with status 2, the status for a wrong command line.
        if (output.exists() ? !output.isDir() : !QDir().mkpath(options_.Output())) {
            Print(stderr,
                  QCoreApplication::translate(
                      "TBatchRun", "vorka-batch: --output %1 must be a folder when several workbooks are "
                                   "given, and it cannot be one")
                      .arg(options_.Output()));
            Finish(2);
            return;
        }
    }
    if (!OpenStore()) {
        Finish(1);
        return;
    }
    // This clock measures only the segment load that LoadDone reports on.
    loadClock_.start();
    jobs_.StartSegmentLoad();
    // The first workbook starts while the loader is still busy; its job waits for SegmentsReady.
    StartNext();
}

bool TBatchRun::OpenStore()
{
    const QString path = TDataManager::StorePath(TDataManager::kStoreName);
    // Checked first, so a missing store gets its own message instead of an SQLite error.
    if (!QFileInfo(path).isFile()) {
        Print(stderr,
              QCoreApplication::translate(
                  "TBatchRun", "vorka-batch: the segment store %1 is missing; without it no number can "
                               "be looked up")
                  .arg(path));
        return false;
    }
    try {
        // Either call may throw ESQLiteException, and both failures are reported the same way.
        jobs_.CreateSegmentTable();
        jobs_.OpenSegmentStore();
    } catch (const ESQLiteException& e) {
        Print(stderr, QCoreApplication::translate("TBatchRun",
                                                  "vorka-batch: the segment store %1 cannot be opened: %2")
                          .arg(path, QString::fromLocal8Bit(e.what())));
        return false;
    }
    return true;
}

void TBatchRun::LoadDone(const QString& error)
{
    jobs_.CloseSegmentStore(); // the table holds everything from here on
    const int segments = jobs_.Segments()->Count();
    // An empty table also counts as a failure, since no number could be resolved without segments.
    if (!error.isEmpty() || segments == 0) {
        load_ = TLoad::Failed;
        // The loader's reason names the store already.
        progress_.Line(error.isEmpty()
                           ? QCoreApplication::translate(
                                 "TBatchRun", "vorka-batch: the segment store %1 holds no segments")
                                 .arg(TDataManager::StorePath(TDataManager::kStoreName))
                           : QStringLiteral("vorka-batch: ") + error);
        // A running job is abandoned and ends the run through JobDone. When no job runs, the run
        // ends here with status 1.
        if (job_ && !job_->Ended())
            job_->Abandon();
        else
            Finish(1);
        return;
    }
    // Set before the job is told, so that jobs StartNext creates from now on are told at once.
    load_ = TLoad::Ready;
    progress_.Note(QCoreApplication::translate("TBatchRun", "segment table: %1 segments loaded in %2 s")
                       .arg(segments)
                       .arg(loadClock_.nsecsElapsed() / 1e9, 0, 'f', 2));
    if (job_ && !job_->Ended())
        job_->SegmentsReady();
    else
        StartNext(); // every workbook so far has failed: the run ends here
}

void TBatchRun::StartNext()
{
    // next_ advances before the check, so a rejected workbook is never tried again.
    while (next_ < options_.Workbooks().size()) {
        const QString workbook = options_.Workbooks()[next_++];
        const QString target = options_.TargetFor(workbook);
        const QString reason = Precheck(workbook, target);
        if (!reason.isEmpty()) {
            Report(workbook, reason);
            continue;
        }
        // Assigning here destroys any job still held from an earlier workbook.
        job_ = std::make_unique<TBatchJob>(workbook, target, options_, progress_, jobs_);
        job_->Start([this](TBatchJob* job) { JobDone(job); });
        if (load_ == TLoad::Ready)
            job_->SegmentsReady();
        return;
    }
    if (load_ == TLoad::Running) // every workbook failed its checks; the loader is still busy
        return;
    // Exit status 1 if any workbook failed or the load failed, otherwise 0. For example, three
    // workbooks with one missing give 1.
    Finish(failed_ > 0 || load_ == TLoad::Failed ? 1 : 0);
}

// Why the workbook cannot be done, found before any work starts; empty when nothing speaks against it.
QString TBatchRun::Precheck(const QString& workbook, const QString& target) const
{
    // Any other kind passes here; whether the content really is a workbook is left to the job.
    switch (SniffWorkbook(workbook)) {
    case TWorkbookKind::Missing:
        return QCoreApplication::translate("TBatchRun", "no such file");
    case TWorkbookKind::NotAFile:
        return QFileInfo(workbook).isDir()
                   ? QCoreApplication::translate("TBatchRun", "is a folder, not a workbook")
                   : QCoreApplication::translate("TBatchRun", "is a pipe or device, not a workbook file");
    case TWorkbookKind::LongName:
        return QCoreApplication::translate("TBatchRun", "the file name is longer than the system allows");
    default:
        break;
    }
    // Canonical forms catch two spellings of one path, such as a.xlsx and sub/../a.xlsx.
    const QString canonicalTarget = Canonical(target);
    if (inputs_.contains(canonicalTarget))
        return QCoreApplication::translate("TBatchRun",
                                           "the result %1 would replace a workbook given to this run")
            .arg(target);
    // Two workbooks with the same file name in different folders would map to one result inside an
    // --output folder, so the second is refused.
    if (written_.contains(canonicalTarget))
        return QCoreApplication::translate(
                   "TBatchRun", "the result %1 was already written for another workbook of this run")
            .arg(target);
    const QFileInfo result(target);
    if (result.isDir())
        return QCoreApplication::translate("TBatchRun", "the result %1 is a folder").arg(target);
    // Checking the folder first gives a clearer reason than the failed write would.
    const QFileInfo folder(result.absolutePath());
    if (!folder.isDir())
        return QCoreApplication::translate("TBatchRun", "cannot write %1: the folder %2 does not exist")
            .arg(target, folder.filePath());
    if (!folder.isWritable())
        return QCoreApplication::translate("TBatchRun", "cannot write %1: the folder %2 is not writable")
            .arg(target, folder.filePath());
    if (result.exists() && !result.isWritable())
        return QCoreApplication::translate("TBatchRun", "cannot write %1: the file is read-only").arg(target);
    return QString();
}

void TBatchRun::JobDone(TBatchJob* job)
{
    // Clearing first keeps a summary or a reason from landing on the bar's line.
    progress_.Clear();
    if (job->Abandoned()) {
        // The store failed and was reported; the loop ends once no worker runs.
    } else if (!job->Error().isEmpty()) {
        Report(job->Workbook(), job->Error());
    } else {
        ++done_;
        // Only successful results are remembered. A failed workbook writes nothing, so its result
        // name stays free.
        written_.insert(Canonical(job->Target()));
        totals_.Add(job->Tally());
        lastDone_ = job->Workbook();
        PrintSummary(*job);
    }
    // The job is inside its own completion handler; it goes once that has returned. The last one is left
    // to the end of the process, which gives its memory back at once instead of row by row.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A store failure during the job ends the run without starting the remaining
            // workbooks.
            if (load_ == TLoad::Failed) {
                Finish(1);
                return;
            }
            if (next_ < options_.Workbooks().size())
                job_.reset();
            StartNext();
        },
        Qt::QueuedConnection);
}

void TBatchRun::Report(const QString& workbook, const QString& reason)
{
    ++failed_;
    progress_.Line(QStringLiteral("vorka-batch: %1: %2").arg(OneLine(workbook), OneLine(reason)));
}

void TBatchRun::PrintSummary(const TBatchJob& job)
{
    const TNumberTally& t = job.Tally();
    Print(stdout, QCoreApplication::translate(
                      "TBatchRun", "%1: %2 rows, %3 numbers (%4 normalised), %5 resolved, %6 unresolved, "
                                   "%7 duplicates removed, %8 s -> %9")
                      .arg(OneLine(job.Workbook()))
                      .arg(t.iRows)
                      .arg(t.iNumbers)
                      .arg(t.iNormalised)
                      .arg(t.iResolved)
                      .arg(t.iUnresolved)
                      .arg(t.iRemoved)
                      .arg(job.Seconds(), 0, 'f', 2)
                      .arg(OneLine(job.Target())));
}

void TBatchRun::PrintStats()
{
    Print(stdout, QCoreApplication::translate(
                      "TBatchRun", "total: %1 workbooks, %2 rows, %3 numbers (%4 normalised), %5 resolved, "
                                   "%6 unresolved, %7 duplicates removed")
                      .arg(done_)
                      .arg(totals_.iRows)
                      .arg(totals_.iNumbers)
                      .arg(totals_.iNormalised)
                      .arg(totals_.iResolved)
                      .arg(totals_.iUnresolved)
                      .arg(totals_.iRemoved));
    PrintCounts(QCoreApplication::translate("TBatchRun", "by province:"), totals_.Provinces);
    PrintCounts(QCoreApplication::translate("TBatchRun", "by carrier:"), totals_.Carriers);
}

// The picture of the run's totals, for --summary; false when it cannot be written.
bool TBatchRun::SaveSummary()
{
    // The picture is titled with the file name when exactly one workbook succeeded, and with the
    // count otherwise.
    const QString title = done_ == 1 ? QFileInfo(lastDone_).fileName()
                                     : QCoreApplication::translate("TBatchRun", "%1 workbooks").arg(done_);
    QString error;
    // A missing savePng_ is reported as a failure with an empty reason.
    if (savePng_ && savePng_(totals_, title, options_.Summary(), error)) {
        progress_.Note(QCoreApplication::translate("TBatchRun", "summary: %1").arg(options_.Summary()));
        return true;
    }
    Print(stderr, QCoreApplication::translate("TBatchRun", "vorka-batch: cannot write the summary %1: %2")
                      .arg(options_.Summary(), error));
    return false;
}

void TBatchRun::Finish(int status)
{
    progress_.Clear();
    // Status 2 means the command line was wrong, so no totals are printed. With no workbook done
    // there are no totals to print either.
    if (options_.Stats() && status != 2 && done_ > 0)
        PrintStats();
    // A summary that cannot be saved turns a successful run into status 1.
    if (!options_.Summary().isEmpty() && status != 2 && done_ > 0 && !SaveSummary())
        status = 1;
    // exit only tells the event loop to stop and then returns here, which is why every caller
    // returns straight after Finish.
    QCoreApplication::exit(status);
}

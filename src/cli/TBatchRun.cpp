#include "TBatchRun.h"

#include "TBatchJob.h"

#include "engine/ESQLiteException.h"
#include "engine/TDataManager.h"
#include "engine/TLoadMob.h"
#include "sheets/TWorkbookFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace {

void Print(FILE* stream, const QString& text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// The path a file is known by, whether it exists yet or not, so that two spellings of one file match.
QString Canonical(const QString& path)
{
    const QFileInfo file(path);
    const QString existing = file.canonicalFilePath();
    if (!existing.isEmpty())
        return existing;
    const QString folder = file.absoluteDir().canonicalPath();
    return folder.isEmpty() ? file.absoluteFilePath() : QDir(folder).filePath(file.fileName());
}

// "name<TAB>count" lines, the largest count first.
void PrintCounts(const QString& title, const QHash<QString, qint64>& counts)
{
    QList<QPair<QString, qint64>> sorted;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        sorted.append({it.key().isEmpty() ? QStringLiteral("(none)") : it.key(), it.value()});
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    Print(stdout, title);
    for (const auto& [name, count] : sorted)
        Print(stdout, QStringLiteral("  %1\t%2").arg(name).arg(count));
}

} // namespace

TBatchRun::TBatchRun(const TBatchOptions& options, bool terminal) : options_(options), progress_(terminal)
{
    for (const QString& workbook : options_.Workbooks)
        inputs_.insert(Canonical(workbook));
}

TBatchRun::~TBatchRun()
{
    job_.reset();
    TLoadMob::FreeRecords(&segments_);
}

void TBatchRun::Start()
{
    if (options_.Workbooks.size() > 1 && !options_.sOutput.isEmpty()) {
        const QFileInfo output(options_.sOutput);
        if (output.exists() ? !output.isDir() : !QDir().mkpath(options_.sOutput)) {
            Print(stderr,
                  QStringLiteral("vorka-batch: --output %1 must be a folder when several workbooks are "
                                 "given, and it cannot be one")
                      .arg(options_.sOutput));
            Finish(2);
            return;
        }
    }
    if (!OpenStore()) {
        Finish(1);
        return;
    }
    loadClock_.start();
    auto* loader = new TLoadMob(store_.get(), &segments_);
    loader->SetOnDone([this](TWorkerThread* worker) { LoadDone(worker); });
    loader->Start();
    StartNext();
}

bool TBatchRun::OpenStore()
{
    const QString path = TDataManager::StorePath(TDataManager::kStoreName);
    if (!QFileInfo(path).isFile()) {
        Print(stderr, QStringLiteral("vorka-batch: the segment store %1 is missing; without it no number can "
                                     "be looked up")
                          .arg(path));
        return false;
    }
    try {
        store_ = std::make_unique<TDataManager>(TDataManager::kStoreName, TDataManager::StoreKeyLength());
    } catch (const ESQLiteException& e) {
        Print(stderr, QStringLiteral("vorka-batch: the segment store %1 cannot be opened: %2")
                          .arg(path, QString::fromLocal8Bit(e.what())));
        return false;
    }
    return true;
}

void TBatchRun::LoadDone(TWorkerThread* worker)
{
    const QString error = static_cast<TLoadMob*>(worker)->sError;
    store_.reset(); // the table holds everything from here on
    if (!error.isEmpty() || segments_.Count() == 0) {
        load_ = TLoad::Failed;
        progress_.Line(QStringLiteral("vorka-batch: the segment store %1 cannot be read: %2")
                           .arg(TDataManager::StorePath(TDataManager::kStoreName),
                                error.isEmpty() ? QStringLiteral("it holds no segments") : error));
        if (job_ && !job_->Ended())
            job_->Abandon();
        else
            Finish(1);
        return;
    }
    load_ = TLoad::Ready;
    progress_.Note(QStringLiteral("segment table: %1 segments loaded in %2 s")
                       .arg(segments_.Count())
                       .arg(loadClock_.nsecsElapsed() / 1e9, 0, 'f', 2));
    if (job_ && !job_->Ended())
        job_->SetSegments(&segments_);
    else
        StartNext(); // every workbook so far has failed: the run ends here
}

void TBatchRun::StartNext()
{
    while (next_ < options_.Workbooks.size()) {
        const QString workbook = options_.Workbooks[next_++];
        const QString target = options_.TargetFor(workbook);
        const QString reason = Precheck(workbook, target);
        if (!reason.isEmpty()) {
            Report(workbook, reason);
            continue;
        }
        job_ = std::make_unique<TBatchJob>(workbook, target, options_, progress_);
        job_->Start([this](TBatchJob* job) { JobDone(job); });
        if (load_ == TLoad::Ready)
            job_->SetSegments(&segments_);
        return;
    }
    if (load_ == TLoad::Running) // every workbook failed its checks; the loader is still busy
        return;
    Finish(failed_ > 0 || load_ == TLoad::Failed ? 1 : 0);
}

// Why the workbook cannot be done, found before any work starts; empty when nothing speaks against it.
QString TBatchRun::Precheck(const QString& workbook, const QString& target) const
{
    switch (SniffWorkbook(workbook)) {
    case TWorkbookKind::Missing:
        return QStringLiteral("no such file");
    case TWorkbookKind::NotAFile:
        return QFileInfo(workbook).isDir() ? QStringLiteral("is a folder, not a workbook")
                                           : QStringLiteral("is a pipe or device, not a workbook file");
    case TWorkbookKind::LongName:
        return QStringLiteral("the file name is longer than the system allows");
    default:
        break;
    }
    const QString canonicalTarget = Canonical(target);
    if (inputs_.contains(canonicalTarget))
        return QStringLiteral("the result %1 would replace a workbook given to this run").arg(target);
    if (written_.contains(canonicalTarget))
        return QStringLiteral("the result %1 was already written for another workbook of this run")
            .arg(target);
    const QFileInfo result(target);
    if (result.isDir())
        return QStringLiteral("the result %1 is a folder").arg(target);
    const QFileInfo folder(result.absolutePath());
    if (!folder.isDir())
        return QStringLiteral("cannot write %1: the folder %2 does not exist").arg(target, folder.filePath());
    if (!folder.isWritable())
        return QStringLiteral("cannot write %1: the folder %2 is not writable")
            .arg(target, folder.filePath());
    if (result.exists() && !result.isWritable())
        return QStringLiteral("cannot write %1: the file is read-only").arg(target);
    return QString();
}

void TBatchRun::JobDone(TBatchJob* job)
{
    progress_.Clear();
    if (job->bAbandoned) {
        // The store failed and was reported; the loop ends once no worker runs.
    } else if (!job->sError.isEmpty()) {
        Report(job->Workbook, job->sError);
    } else {
        ++done_;
        written_.insert(Canonical(job->Target));
        totals_.Add(job->Tally);
        PrintSummary(*job);
    }
    // The job is inside its own completion handler; it goes once that has returned. The last one is left
    // to the end of the process, which gives its memory back at once instead of row by row.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (load_ == TLoad::Failed) {
                Finish(1);
                return;
            }
            if (next_ < options_.Workbooks.size())
                job_.reset();
            StartNext();
        },
        Qt::QueuedConnection);
}

void TBatchRun::Report(const QString& workbook, const QString& reason)
{
    ++failed_;
    progress_.Line(QStringLiteral("vorka-batch: %1: %2").arg(workbook, reason));
}

void TBatchRun::PrintSummary(const TBatchJob& job)
{
    const TBatchTally& t = job.Tally;
    Print(stdout,
          QStringLiteral("%1: %2 rows, %3 numbers, %4 resolved, %5 unresolved, %6 duplicates removed, "
                         "%7 s -> %8")
              .arg(job.Workbook)
              .arg(t.iRows)
              .arg(t.iNumbers)
              .arg(t.iResolved)
              .arg(t.iUnresolved)
              .arg(t.iRemoved)
              .arg(job.dSeconds, 0, 'f', 2)
              .arg(job.Target));
}

void TBatchRun::PrintStats()
{
    Print(stdout, QStringLiteral("total: %1 workbooks, %2 rows, %3 numbers, %4 resolved, %5 unresolved, "
                                 "%6 duplicates removed")
                      .arg(done_)
                      .arg(totals_.iRows)
                      .arg(totals_.iNumbers)
                      .arg(totals_.iResolved)
                      .arg(totals_.iUnresolved)
                      .arg(totals_.iRemoved));
    PrintCounts(QStringLiteral("by province:"), totals_.Provinces);
    PrintCounts(QStringLiteral("by carrier:"), totals_.Carriers);
}

void TBatchRun::Finish(int status)
{
    progress_.Clear();
    if (options_.bStats && status != 2 && done_ > 0)
        PrintStats();
    QCoreApplication::exit(status);
}

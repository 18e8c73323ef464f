/*
 * Copies the worksheet a record was read from into a new workbook with the lookup's result columns
 * added, on a worker thread. Execute wraps Export between a progress start and end, turning the
 * reason Export returns, or any exception, into error_ and ok_. Export refuses when no mobile
 * column was found or the target is the source. It then takes the rows handed over by
 * UseRowsAsRead if the workbook's size and modification time still match, or reads the worksheet
 * again. TExportPlan turns those rows into sheet changes, and the engine chain writes them as the
 * copy.
 */
#include "jobs/TExportToExecl.h"

#include "base/PubUnit.h"
#include "sheets/TExportPlan.h"
#include "engine/TFileList.h"
#include "sheets/TWorkbookEngines.h"
#include "sheets/TWorkbookFile.h"
#include "sheets/WorkbookReasons.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <new>

TExportToExecl::TExportToExecl(TProgressPoster progress, const QString& savepath, const QString& source,
                               TRecordData data, std::unique_ptr<TWorkbookEngine> engines)
    : _execlpath(source), progress_(std::move(progress)), _savepath(savepath), data_(std::move(data)),
      engines_(engines ? std::move(engines) : TWorkbookEngines::Default())
{
}

TExportToExecl::~TExportToExecl() = default;

void TExportToExecl::UseRowsAsRead(QStringList rows, qint64 size, const QDateTime& modified)
{
    rowsAsRead_ = std::move(rows);
    sizeAsRead_ = size;
    modifiedAsRead_ = modified;
}

bool TExportToExecl::RowsAsReadStillHold() const
{
    // sizeAsRead_ stays -1 until UseRowsAsRead is called, so without that call the workbook is
    // always read again.
    if (sizeAsRead_ < 0)
        return false;
    const QFileInfo now(_execlpath);
    return now.exists() && now.size() == sizeAsRead_ && now.lastModified() == modifiedAsRead_;
}

namespace {
constexpr qsizetype kLastColumn = 16384; // XFD, the last column a worksheet has
} // namespace

void TExportToExecl::Execute()
{
    progress_.Begin(data_.RowsLeft());
    try {
        error_ = Export();
    } catch (const std::bad_alloc&) {
        error_ = QCoreApplication::translate("TExportToExecl", "there is not enough free memory to write %1")
                     .arg(QFileInfo(_savepath).fileName());
    } catch (const std::exception& e) {
        error_ = QString::fromLocal8Bit(e.what());
    }
    ok_ = error_.isEmpty();
    // Only failures are logged; a success writes nothing.
    if (!ok_)
        WriteLog(QStringLiteral("open Excel:") + error_);
    // End is reported however Export ended, including after an exception, so the listener always
    // sees the work finish.
    progress_.End(0);
}

QString TExportToExecl::Export()
{
    if (data_.iMobCol <= 0)
        return QCoreApplication::translate(
                   "TExportToExecl",
                   "no column of mobile numbers was found in %1, so there is nothing to export")
            .arg(QFileInfo(_execlpath).fileName());

    // Every engine refuses alike: the source is what the copy is made from, and stays as it is.
    if (SameFile(_savepath, _execlpath))
        return WorkbookReasons::OverItself(QFileInfo(_execlpath).fileName());

    QString error;
    QStringList rows;
    const bool asRead = RowsAsReadStillHold();
    if (asRead)
        rows = std::move(rowsAsRead_);
    else if (engines_->ReadSheet(_execlpath, data_.SheetPage, rows, error) != EngineResult::Done)
        return error.isEmpty()
                   ? QCoreApplication::translate("TExportToExecl", "%1 could not be read").arg(_execlpath)
                   : error;
    // Also frees rows that were handed over but went stale, since a fresh reading replaced them.
    rowsAsRead_.clear();

    TExportPlan plan = TExportPlan::For(data_);
    plan.SetSegments(segments_);
    // Row findings are passed only for the very rows they were recorded from; a fresh reading may
    // differ from them.
    if (asRead)
        plan.SetRowFindings(data_.rowFindings.get()); // recorded from these very rows
    const TSheetChanges changes = plan.Make(rows, [this](qint32 row) { progress_.At(row); });
    rows = QStringList(); // the plan holds what the copy needs; the rows' texts go before it is written

    qsizetype cells = 0;
    for (const TRowValues& row : changes.writes)
        cells = std::max(cells, row.texts.size());
    // The widest write row sets the room needed, e.g. firstCol 16382 with 4 cells ends at 16385,
    // past 16384, so the export is refused before anything is written.
    if (changes.firstCol + cells - 1 > kLastColumn)
        return QCoreApplication::translate(
                   "TExportToExecl", "worksheet %1 of %2 already uses its last column (%3); there is no "
                                     "room for the %4 result columns")
            .arg(data_.SheetPage)
            .arg(QFileInfo(_execlpath).fileName())
            .arg(kLastColumn)
            .arg(cells);
    if (engines_->WriteCopy(_execlpath, changes, _savepath, error) != EngineResult::Done)
        return error.isEmpty()
                   ? QCoreApplication::translate("TExportToExecl", "%1 could not be saved").arg(_savepath)
                   : error;
    // An empty reason means success; Execute sets ok_ from it.
    return {};
}

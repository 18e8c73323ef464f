#include "jobs/TExeclOpr.h"

#include "engine/NumberOnlyRows.h"
#include "engine/ResultColumn.h"
#include "engine/RowCells.h"
#include "engine/TFileList.h"
#include "sheets/TWorkbookEngines.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <exception>
#include <new>

namespace {

// A worksheet whose text is smaller than this counts as empty and the next one is tried.
constexpr qint64 kEmptySheetBytes = 100;
constexpr int kLastSheetTried = 3;

} // namespace

TExeclOpr::TExeclOpr(const QString& path, bool strictNumbers, std::unique_ptr<TWorkbookEngine> engines)
    : FileName_(path), ExFileName_(QFileInfo(path).fileName()),
      engines_(engines ? std::move(engines) : TWorkbookEngines::Default())
{
    data_.SheetPage = 0;
    data_.bStrictNumbers = strictNumbers;
}

TExeclOpr::~TExeclOpr() = default;

qint64 TExeclOpr::UnicodeTextSize(const QStringList& rows)
{
    qint64 units = 0;
    for (const QString& row : rows)
        units += row.size() + 2;
    return 2 + 2 * units;
}

void TExeclOpr::RemoveTrailingBlankRows(QStringList& rows)
{
    qsizetype keep = rows.size();
    while (keep > 0 && RowCells::Trim(rows[keep - 1]).isEmpty())
        --keep;
    rows.resize(keep);
}

void TExeclOpr::Execute()
{
    try {
        if (ReadRows())
            return;
    } catch (const std::bad_alloc&) {
        error_ = QCoreApplication::translate("TExeclOpr", "%1 needs more memory than is free to be read")
                     .arg(ExFileName_);
    } catch (const std::exception& e) {
        error_ = QString::fromLocal8Bit(e.what());
    }
    if (error_.isEmpty())
        error_ = QCoreApplication::translate("TExeclOpr", "%1 could not be read").arg(ExFileName_);
}

bool TExeclOpr::ReadRows()
{
    QStringList rows;
    TNumberRowsCut cut;
    const int first = fixedSheet_ > 0 ? fixedSheet_ : 1;
    if (!ReadOne(first, rows, cut))
        return false;
    data_.SheetPage = first;

    int sheets = 0; // asked only when a worksheet looks empty
    while (fixedSheet_ <= 0 && data_.SheetPage < kLastSheetTried &&
           (cut.bCut ? cut.iTextBytes : UnicodeTextSize(rows)) < kEmptySheetBytes) {
        if (sheets == 0 && engines_->SheetCount(FileName_, sheets, error_) != EngineResult::Done)
            return false;
        if (data_.SheetPage >= sheets)
            break; // no next worksheet: the rows of this one stand
        QStringList next;
        if (!ReadOne(data_.SheetPage + 1, next, cut))
            return false;
        rows = std::move(next);
        ++data_.SheetPage;
    }
    if (cut.bCut) {
        // Cut while read: trailing blank rows are dropped and the column counted as for the whole rows.
        data_.SLData = std::move(rows);
        data_.iCol = cut.iLastUsedColumn;
        return true;
    }
    RemoveTrailingBlankRows(rows);
    data_.SLData = std::move(rows);
    data_.iCol = ResultColumn::LastUsedColumn(data_.SLData);
    if (numbersOnly_)
        NumberOnlyRows::Keep(data_);
    return true;
}

// Reads worksheet `sheet`; with numbers only, cut while it is read where the engine can.
bool TExeclOpr::ReadOne(int sheet, QStringList& rows, TNumberRowsCut& cut)
{
    if (!numbersOnly_) {
        cut.bCut = false;
        return engines_->ReadSheet(FileName_, sheet, rows, error_) == EngineResult::Done;
    }
    cut.numberColumn = [strict = data_.bStrictNumbers](QStringView secondRow) {
        return NumberOnlyRows::ColumnOf(secondRow, strict);
    };
    return engines_->ReadNumberRows(FileName_, sheet, rows, error_, cut) == EngineResult::Done;
}

#include "sheets/TExportPlan.h"

#include "engine/RowCells.h"
#include "sheets/TFileList.h"

#include <QSet>

#include <array>

namespace {

constexpr qsizetype kNumberLength = 11;
constexpr qint32 kProgressEvery = 5;
constexpr size_t kBatch = 32;

} // namespace

TExportPlan TExportPlan::For(const TFileList& record)
{
    TExportPlan plan;
    plan.sheet = record.SheetPage;
    plan.iCol = record.iCol;
    plan.iMobCol = record.iMobCol;
    plan.objdata = record.objdata;
    plan.objFilter = record.objFilter;
    return plan;
}

TSheetChanges TExportPlan::Make(const QStringList& rows, const Progress& progress) const
{
    TSheetChanges changes;
    changes.sheet = sheet;
    changes.firstCol = iCol + 1;
    if (iMobCol <= 0)
        return changes;

    // Rows go in small batches: the number cells of a batch are found first and the table slots they
    // will probe fetched ahead, so the probes of a batch wait for memory together, not one by one.
    struct TNumberRow {
        qint32 row;
        QStringView number;
    };
    std::array<TNumberRow, kBatch> batch;
    QSet<QString> kept; // repeated numbers whose first row has been seen
    QList<QStringView> cells;
    changes.writes.reserve(size_t(rows.size()));
    for (qsizetype next = 0; next < rows.size();) {
        size_t size = 0;
        for (; next < rows.size() && size < kBatch; ++next) {
            RowCells::Split(rows[next], cells);
            if (iMobCol > cells.size())
                continue;
            const QStringView number = RowCells::Trim(cells[iMobCol - 1]);
            if (number.isEmpty())
                continue;
            if (objFilter)
                objFilter->Prefetch(number);
            if (objdata && number.size() == kNumberLength)
                objdata->Prefetch(number);
            batch[size++] = {qint32(next + 1), number};
        }
        for (size_t k = 0; k < size; ++k)
            PlanRow(batch[k].row, batch[k].number, kept, changes, progress);
    }
    return changes;
}

void TExportPlan::PlanRow(qint32 row, QStringView trimmed, QSet<QString>& kept, TSheetChanges& changes,
                          const Progress& progress) const
{
    // A key over the row's own characters: no copy per row.
    const QString number = QString::fromRawData(trimmed.data(), trimmed.size());
    if (objFilter && objFilter->Exists(number)) {
        if (kept.contains(number)) {
            changes.deletedRows.push_back(row);
            return;
        }
        kept.insert(trimmed.toString());
    }
    if (number.size() != kNumberLength)
        return;
    if (const TGetData* data = objdata ? objdata->GetValues(number) : nullptr)
        changes.writes.push_back({row, {data->pro, data->city, data->YYS, data->card}});
    const qint32 shownRow = row - qint32(changes.deletedRows.size());
    if (progress && shownRow % kProgressEvery == 0)
        progress(shownRow);
}

#include "sheets/TExportPlan.h"

#include "engine/RowCells.h"
#include "sheets/TFileList.h"

#include <QSet>

namespace {

constexpr qsizetype kNumberLength = 11;
constexpr qint32 kProgressEvery = 5;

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

    QSet<QString> kept; // repeated numbers whose first row has been seen
    QList<QStringView> cells;
    changes.writes.reserve(size_t(rows.size()));
    for (qsizetype index = 0; index < rows.size(); ++index) {
        const qint32 row = qint32(index + 1);
        RowCells::Split(rows[index], cells);
        if (iMobCol > cells.size())
            continue;
        const QStringView trimmed = RowCells::Trim(cells[iMobCol - 1]);
        if (trimmed.isEmpty())
            continue;
        // A key over the row's own characters: no copy per row.
        const QString number = QString::fromRawData(trimmed.data(), trimmed.size());
        if (objFilter && objFilter->Exists(number)) {
            if (kept.contains(number)) {
                changes.deletedRows.push_back(row);
                continue;
            }
            kept.insert(trimmed.toString());
        }
        if (number.size() != kNumberLength)
            continue;
        if (const TGetData* data = objdata ? objdata->GetValues(number) : nullptr)
            changes.writes.push_back({row, {data->pro, data->city, data->YYS, data->card}});
        const qint32 shownRow = row - qint32(changes.deletedRows.size());
        if (progress && shownRow % kProgressEvery == 0)
            progress(shownRow);
    }
    return changes;
}

#include "engine/NumberOnlyRows.h"

#include "engine/NumberRules.h"
#include "engine/RowCells.h"
#include "engine/TFileList.h"

#include <malloc.h>

void NumberOnlyRows::Keep(TRecordData& record)
{
    QStringList& rows = record.SLData;
    if (rows.size() < 3)
        return;
    const int column = ColumnOf(rows[1], record.bStrictNumbers);
    if (column < 0)
        return;
    QList<QStringView> cells;
    // The closing tab keeps the number cell a cell even when it is empty.
    const QString before(column, QLatin1Char('\t'));
    const QStringView tab(u"\t");
    QString* row = rows.data();
    for (qsizetype i = 2; i < rows.size(); ++i) {
        RowCells::Split(row[i], cells);
        row[i] = cells.size() > column ? record.NewText({before, cells[column], tab}) : QString();
    }
    // The full texts were a million small blocks of the heap: what they leave free is given back, or the
    // steps that follow would only add to it.
    malloc_trim(0);
}

int NumberOnlyRows::ColumnOf(QStringView secondRow, bool strict)
{
    QList<QStringView> cells;
    RowCells::Split(secondRow, cells);
    return NumberRules::FindNumberColumn(cells, strict);
}

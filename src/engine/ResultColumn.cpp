#include "engine/ResultColumn.h"

#include "engine/NumberRules.h"
#include "engine/RowCells.h"

namespace ResultColumn {

qint32 LastUsedColumn(const QStringList& rows)
{
    if (rows.size() < 2)
        return 0;
    QList<QStringView> cells;
    RowCells::Split(rows[1], cells);
    int last = NumberRules::LastFilledCell(cells);
    RowCells::Split(rows[0], cells);
    last = qMax(last, NumberRules::LastFilledCell(cells));
    return last + 1;
}

} // namespace ResultColumn

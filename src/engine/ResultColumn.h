#pragma once

#include <QList>
#include <QStringList>
#include <QStringView>

class TGetData;

// Where the four results (province, city, carrier, card type) go in a worksheet's rows. The grid heads
// them, the lookup writes them into the rows and the export into the workbook at the same place.
namespace ResultColumn {

// The 1-based last used column, after which the results go: the furthest filled cell of any row (the
// worksheet's own last used column); 0 while there is no data row.
qint32 LastUsedColumn(const QStringList& rows);

// `row` with a number's four results: over its cells lastFilled+1 .. +4 when the row reaches past them,
// else after the row's text. `cells` are the row's cells (RowCells::Split).
QString WithResult(QStringView row, const QList<QStringView>& cells, int lastFilled, const TGetData& data);

} // namespace ResultColumn

#pragma once

#include <QStringList>

// Where the four results (province, city, carrier, card type) go in a worksheet's rows. The grid heads
// them, the lookup writes them into the rows and the export into the workbook at the same place.
namespace ResultColumn {

// The 1-based last used column, after which the results go: the furthest filled cell of any row (the
// worksheet's own last used column); 0 while there is no data row.
qint32 LastUsedColumn(const QStringList& rows);

} // namespace ResultColumn

#pragma once

// Where no grid shows a record's rows (vorka-batch), the lookup, the duplicate filter, the counts and the
// export read no cell of a data row but its number cell. A million full row texts would be held through
// all of them for nothing, so each data row is cut down to what those steps read: the cells before the
// number column left empty, the number cell as it was, nothing after it. A row without a number cell
// becomes empty. The header row and row 1, which decide the number column and the result column, stay
// whole; without a number column in row 1 every row stays as it is.

#include <QStringView>

struct TRecordData;

namespace NumberOnlyRows {

void Keep(TRecordData& record);
// The 0-based number column that row 2 (`secondRow`, cells joined by tabs) shows; -1 without one.
int ColumnOf(QStringView secondRow, bool strict);

} // namespace NumberOnlyRows

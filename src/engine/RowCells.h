#pragma once

// The one way a row text is cut into cells and put back together. A tab, a CR, an LF or CR LF ends a
// cell; a final break adds no empty cell, so trailing empty cells are not counted and an empty row has
// no cells. Trimming removes leading and trailing characters of code 32 or less, nothing else.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace RowCells {

// Cells as views into `row` (valid while `row` lives unchanged); `cells` is cleared first, so one list
// can serve a whole pass without allocating per row.
void Split(QStringView row, QList<QStringView>& cells);
QStringList Split(QStringView row);
// Cells joined with tabs.
QString Join(const QList<QStringView>& cells);
QString Join(const QStringList& cells);

QStringView Trim(QStringView text);
inline QString Trimmed(QStringView text)
{
    return Trim(text).toString();
}

} // namespace RowCells

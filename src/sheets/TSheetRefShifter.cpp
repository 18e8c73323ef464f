/*
 * Keeps the deleted rows as a sorted list and answers how far a row moves with a binary search, or
 * with a cursor that steps forward for rows asked in ascending order. ShiftRange parses each end
 * of a reference with ParseCell, moves its rows and writes it back with CellText, keeping the $
 * marks. ShiftList does the same for each blank-separated reference.
 */
#include "sheets/TSheetRefShifter.h"

#include "sheets/XlsxText.h"

#include <QList>

#include <algorithm>

TSheetRefShifter::TSheetRefShifter(std::vector<int> deletedRows) : deleted_(std::move(deletedRows))
{
    // Because the list is sorted, unique and free of rows below 1, a lower_bound index is exactly
    // the count of deleted rows before a given row.
    std::sort(deleted_.begin(), deleted_.end());
    deleted_.erase(std::unique(deleted_.begin(), deleted_.end()), deleted_.end());
    deleted_.erase(std::remove_if(deleted_.begin(), deleted_.end(), [](int r) { return r < 1; }),
                   deleted_.end());
}

bool TSheetRefShifter::IsDeleted(int row) const
{
    return std::binary_search(deleted_.begin(), deleted_.end(), row);
}

int TSheetRefShifter::DeletedBefore(int row) const
{
    // With {3, 5, 8} deleted, row 6 gives 2 and row 5 gives 1, since a row never counts itself.
    return int(std::lower_bound(deleted_.begin(), deleted_.end(), row) - deleted_.begin());
}

void TSheetRefShifter::TCursor::Seek(int row)
{
    // A cursor's first row may lie anywhere (a run of rows in the middle of a sheet): searched too.
    if (row < last_ || last_ == 0)
        at_ = size_t(std::lower_bound(list_.begin(), list_.end(), row) - list_.begin());
    else
        while (at_ < list_.size() && list_[at_] < row)
            ++at_;
    last_ = row;
}

bool TSheetRefShifter::ParseCell(const QByteArray& text, int& column, int& row, bool& absColumn, bool& absRow)
{
    const char* p = text.constData();
    const char* end = p + text.size();
    absColumn = absRow = false;
    column = row = 0;
    if (p < end && *p == '$') {
        absColumn = true;
        ++p;
    }
    const char* afterLetters = p;
    column = XlsxText::ColumnOf(p, &afterLetters);
    if (column == 0 && absColumn) { // "$7": an absolute row without a column
        absColumn = false;
        absRow = true;
    }
    p = afterLetters;
    if (p < end && *p == '$') {
        absRow = true;
        ++p;
    }
    while (p < end && *p >= '0' && *p <= '9') {
        row = row * 10 + (*p - '0');
        // A row past 10,000,000 is refused, which also keeps row from overflowing.
        if (row > 10000000)
            return false;
        ++p;
    }
    // Every byte must be used, and a column or a row must have been found.
    return p == end && (column > 0 || row > 0);
}

QByteArray TSheetRefShifter::CellText(int column, int row, bool absColumn, bool absRow)
{
    QByteArray out;
    if (column > 0) {
        if (absColumn)
            out.append('$');
        XlsxText::AppendColumnName(out, column);
    }
    if (row > 0) {
        if (absRow)
            out.append('$');
        out.append(QByteArray::number(row));
    }
    return out;
}

QByteArray TSheetRefShifter::ShiftRange(const QByteArray& ref) const
{
    if (deleted_.empty())
        return ref;
    const qsizetype colon = ref.indexOf(':');
    const QByteArray first = colon < 0 ? ref : ref.left(colon);
    const QByteArray last = colon < 0 ? ref : ref.mid(colon + 1);
    int c1, r1, c2, r2;
    bool ac1, ar1, ac2, ar2;
    if (!ParseCell(first, c1, r1, ac1, ar1) || !ParseCell(last, c2, r2, ac2, ar2))
        return ref;
    if (r1 == 0 || r2 == 0) // whole columns: no rows to move
        return ref;
    const int newFirst = r1 - DeletedBefore(r1);
    // Using r2 + 1 counts r2 itself when it was deleted. With {3, 4, 5} deleted, "A2:D6" becomes
    // "A2:D3", while "3:5" gives first 3 and last 2, so it vanishes.
    const int newLast = r2 - DeletedBefore(r2 + 1);
    if (newLast < newFirst)
        return QByteArray();
    if (colon < 0)
        return CellText(c1, newFirst, ac1, ar1);
    return CellText(c1, newFirst, ac1, ar1) + ':' + CellText(c2, newLast, ac2, ar2);
}

QByteArray TSheetRefShifter::ShiftList(const QByteArray& list) const
{
    QByteArray out;
    // Empty pieces from repeated blanks and ranges that vanished are dropped; the rest are joined
    // with a single blank.
    for (const QByteArray& part : list.split(' ')) {
        if (part.isEmpty())
            continue;
        const QByteArray shifted = ShiftRange(part);
        if (shifted.isEmpty())
            continue;
        if (!out.isEmpty())
            out.append(' ');
        out.append(shifted);
    }
    return out;
}

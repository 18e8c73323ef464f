#pragma once

// How a mobile number is recognised and classified. Shared by the lookup, the duplicate filter, the
// export and the batch tool so they all agree on the number column and the carrier.

#include <QList>
#include <QString>
#include <QStringView>

namespace NumberRules {

// A cell holds a mobile number when its trimmed text is exactly 11 ASCII digits.
bool IsMobileNumber(QStringView cell);
// Index of the first cell, from the left, that holds a mobile number; -1 when none does.
int FindNumberColumn(const QList<QStringView>& cells);
// Index of the last cell that is not empty (a cell of spaces counts as filled); 0 when there is none.
int LastFilledCell(const QList<QStringView>& cells);
// The segment of a trimmed number: its first seven characters, all of it when shorter.
inline QStringView SegmentKey(QStringView number)
{
    return number.left(7);
}
// The carrier of a trimmed number by its first three characters: "移动", "联通" or "电信" from the three
// fixed prefix lists, else the carrier of today's numbering plan ("广电" among them), else "其他".
QString CarrierOf(QStringView number);

} // namespace NumberRules

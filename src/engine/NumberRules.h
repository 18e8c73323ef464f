#pragma once

// How a mobile number is recognised and classified. Shared by the lookup, the duplicate filter, the
// export and the batch tool so they all agree on the number column, on when two cells hold the same
// number, and on the carrier.
//
// People write numbers in many ways: "+86 138 0013 8000", "0086-13800138000", "138-0013-8000",
// "(138)00138000", full-width digits, a leading apostrophe, or a spreadsheet's floating point
// ("1.3800138E10", "13800138000.0"). Each of these is read as the eleven digits it names. The strict rule
// takes a cell as written: only 11 plain digits make the number column, and a cell is looked up by its
// first seven characters, as the program always did.

#include <QList>
#include <QString>
#include <QStringView>

#include <array>

namespace NumberRules {

// Room for the digits of a number written otherwise than as 11 plain digits.
using TNumberDigits = std::array<char16_t, 11>;

// A trimmed number cell as the later steps see it.
struct TNumberCell {
    // What the lookup, the duplicate filter and the export compare: the eleven digits of a number, or
    // the trimmed text itself when it names none (and always under the strict rule).
    QStringView key;
    bool resolvable = false; // the lookup asks the segment table for it
    bool normalised = false; // a number written otherwise than as 11 plain digits
};

inline bool IsElevenDigits(QStringView text)
{
    if (text.size() != 11)
        return false;
    for (QChar ch : text) {
        if (ch.unicode() < u'0' || ch.unicode() > u'9')
            return false;
    }
    return true;
}

// The cell's number in any form people write, into `digits`; false when it names no mobile number.
bool Normalise(QStringView trimmed, TNumberDigits& digits);

// Reads a trimmed cell. `digits` must outlive the key, which may view it. 11 plain digits, by far the
// most common cell, cost one pass over them.
inline TNumberCell ReadNumber(QStringView trimmed, bool strict, TNumberDigits& digits)
{
    if (strict || IsElevenDigits(trimmed))
        return {trimmed, true, false};
    if (Normalise(trimmed, digits))
        return {QStringView(digits.data(), qsizetype(digits.size())), true, true};
    return {trimmed, false, false};
}

// A cell holds a mobile number: strict, its trimmed text is exactly 11 ASCII digits; otherwise it is
// written in one of the forms above.
bool IsMobileNumber(QStringView cell, bool strict);
// Index of the first cell, from the left, that holds a mobile number; -1 when none does.
int FindNumberColumn(const QList<QStringView>& cells, bool strict);
// Index of the last cell that is not empty (a cell of spaces counts as filled); 0 when there is none.
int LastFilledCell(const QList<QStringView>& cells);
// The segment of a number key: its first seven characters, all of it when shorter.
inline QStringView SegmentKey(QStringView number)
{
    return number.left(7);
}
// The carrier of a number key by its first three characters: "移动", "联通" or "电信" from the three
// fixed prefix lists, else the carrier of today's numbering plan ("广电" among them), else the carrier
// that the segment's card type names (one of the four), else "其他".
QString CarrierOf(QStringView number, QStringView card = {});

} // namespace NumberRules

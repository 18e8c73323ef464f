#include "engine/NumberRules.h"

#include "engine/RowCells.h"

#include <array>

namespace NumberRules {

namespace {

// Each list holds three-digit prefixes, each followed by ';'.
constexpr std::array<QStringView, 3> kPrefixLists{
    u"134;135;136;137;138;139;147;150;151;152;154;157;158;159;187;188;183;182;184;178;",
    u"130;131;132;145;155;156;185;186;176;",
    u"133;153;180;181;189;177;",
};

QString CarrierName(int list)
{
    switch (list) {
    case 0:
        return QStringLiteral("移动");
    case 1:
        return QStringLiteral("联通");
    case 2:
        return QStringLiteral("电信");
    default:
        return QStringLiteral("其他");
    }
}

// The first list whose text contains the number's first three characters followed by ';'.
int ListOf(QStringView number)
{
    const QString probe = number.left(3).toString() + QLatin1Char(';');
    for (int list = 0; list < int(kPrefixLists.size()); ++list) {
        if (kPrefixLists[size_t(list)].contains(probe))
            return list;
    }
    return int(kPrefixLists.size());
}

bool IsAsciiDigit(QChar ch)
{
    return ch.unicode() >= u'0' && ch.unicode() <= u'9';
}

} // namespace

bool IsMobileNumber(QStringView cell)
{
    const QStringView text = RowCells::Trim(cell);
    if (text.size() != 11)
        return false;
    for (QChar ch : text) {
        if (!IsAsciiDigit(ch))
            return false;
    }
    return true;
}

int FindNumberColumn(const QList<QStringView>& cells)
{
    for (int i = 0; i < cells.size(); ++i) {
        if (IsMobileNumber(cells[i]))
            return i;
    }
    return -1;
}

int LastFilledCell(const QList<QStringView>& cells)
{
    for (int i = int(cells.size()) - 1; i >= 0; --i) {
        if (!cells[i].isEmpty())
            return i;
    }
    return 0;
}

QString CarrierOf(QStringView number)
{
    // Every matched row asks this, so the answers for the thousand digit prefixes are worked out once
    // by the same rule; anything else (short or non-digit text) takes the rule directly.
    static const std::array<quint8, 1000> byPrefix = [] {
        std::array<quint8, 1000> table{};
        for (int prefix = 0; prefix < 1000; ++prefix)
            table[size_t(prefix)] = quint8(ListOf(QString::number(prefix).rightJustified(3, u'0')));
        return table;
    }();
    if (number.size() >= 3 && IsAsciiDigit(number[0]) && IsAsciiDigit(number[1]) && IsAsciiDigit(number[2])) {
        const int prefix = (number[0].unicode() - u'0') * 100 + (number[1].unicode() - u'0') * 10 +
                           (number[2].unicode() - u'0');
        return CarrierName(byPrefix[size_t(prefix)]);
    }
    return CarrierName(ListOf(number));
}

} // namespace NumberRules

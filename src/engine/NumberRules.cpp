#include "engine/NumberRules.h"

#include "engine/RowCells.h"

#include <array>

namespace NumberRules {

namespace {

// Each list holds three-digit prefixes, each followed by ';'. The lists keep their order: the first that
// holds a prefix names its carrier.
constexpr std::array<QStringView, 3> kPrefixLists{
    u"134;135;136;137;138;139;147;150;151;152;154;157;158;159;187;188;183;182;184;178;",
    u"130;131;132;145;155;156;185;186;176;",
    u"133;153;180;181;189;177;",
};
constexpr std::array<QStringView, 3> kListCarriers{u"移动", u"联通", u"电信"};

// Prefixes allocated after the lists were made, with their carrier in today's national numbering plan
// as libphonenumber's carrier data (carrier/zh/86.bson, fetched by set-up) gives it. They live here
// rather than in the store because a store refreshed from a user's file carries no plan, and the plan
// changes once in years. 170 and 171 stay out: their numbers belong to virtual operators of every
// carrier. tst_segdb checks this table against the fetched data.
struct TPlanPrefix {
    QStringView prefix;
    QStringView carrier;
};
constexpr std::array<TPlanPrefix, 15> kPlanPrefixes{{
    {u"166", u"联通"},
    {u"167", u"联通"},
    {u"172", u"移动"},
    {u"173", u"电信"},
    {u"174", u"电信"},
    {u"175", u"联通"},
    {u"190", u"电信"},
    {u"191", u"电信"},
    {u"192", u"广电"},
    {u"193", u"电信"},
    {u"195", u"移动"},
    {u"196", u"联通"},
    {u"197", u"移动"},
    {u"198", u"移动"},
    {u"199", u"电信"},
}};

// The carrier of a number's first three characters: the first list that holds them, else the plan.
QStringView CarrierRule(QStringView number)
{
    const QStringView prefix = number.left(3);
    const QString probe = prefix.toString() + QLatin1Char(';');
    for (size_t list = 0; list < kPrefixLists.size(); ++list) {
        if (kPrefixLists[list].contains(probe))
            return kListCarriers[list];
    }
    for (const TPlanPrefix& plan : kPlanPrefixes) {
        if (plan.prefix == prefix)
            return plan.carrier;
    }
    return u"其他";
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
    // Every matched row asks this, so the answers for the thousand digit prefixes are made once by the
    // same rule; anything else (short or non-digit text) takes the rule directly. The answers are the
    // constant texts above, handed out without a copy.
    static const std::array<QStringView, 1000> byPrefix = [] {
        std::array<QStringView, 1000> table;
        for (int prefix = 0; prefix < 1000; ++prefix)
            table[size_t(prefix)] = CarrierRule(QString::number(prefix).rightJustified(3, u'0'));
        return table;
    }();
    QStringView carrier;
    if (number.size() >= 3 && IsAsciiDigit(number[0]) && IsAsciiDigit(number[1]) && IsAsciiDigit(number[2])) {
        const int prefix = (number[0].unicode() - u'0') * 100 + (number[1].unicode() - u'0') * 10 +
                           (number[2].unicode() - u'0');
        carrier = byPrefix[size_t(prefix)];
    } else {
        carrier = CarrierRule(number);
    }
    return QString::fromRawData(carrier.data(), carrier.size());
}

} // namespace NumberRules

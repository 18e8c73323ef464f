#include "engine/NumberRules.h"

#include "engine/RowCells.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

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
constexpr QStringView kOther = u"其他";

// Prefixes allocated after the lists were made, with their carrier in today's national numbering plan
// as libphonenumber's carrier data (carrier/zh/86.bson, fetched by set-up) gives it. They live here
// rather than in the store because a store refreshed from a user's file carries no plan, and the plan
// changes once in years. 170 and 171 stay out: their numbers belong to virtual operators of every
// carrier, and the card type of each segment tells whose. tst_segdb checks this table against the
// fetched data.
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
    return kOther;
}

bool IsAsciiDigit(QChar ch)
{
    return ch.unicode() >= u'0' && ch.unicode() <= u'9';
}

// The carrier a segment's card type names ("中国联通", "移动全球通", "中国电信虚拟运营商"), when it names
// exactly one of the four; empty otherwise.
QStringView CarrierOfCard(QStringView card)
{
    static constexpr std::array<QStringView, 4> kCarriers{u"移动", u"联通", u"电信", u"广电"};
    QStringView named;
    for (QStringView carrier : kCarriers) {
        if (!card.contains(carrier))
            continue;
        if (!named.isEmpty())
            return {};
        named = carrier;
    }
    return named;
}

// ---- reading numbers as people write them -----------------------------------------------------------

// The longest cell worth reading: "+86 (138) 0013-8000" with blanks to spare.
constexpr qsizetype kLongestWritten = 40;

bool IsBlank(char16_t ch)
{
    return ch <= 32 || ch == 0x00A0 || (ch >= 0x2000 && ch <= 0x200B) || ch == 0x3000 || ch == 0xFEFF;
}

// Full-width forms (０-９, ＋, －, （, ）, ．, Ｅ, ＇) as their ASCII twins; every other character as it is.
char16_t Narrow(char16_t ch)
{
    return ch >= 0xFF01 && ch <= 0xFF5E ? char16_t(ch - 0xFEE0) : ch;
}

bool IsMobileDigits(std::u16string_view digits)
{
    return digits.size() == 11 && digits[0] == u'1';
}

bool Keep(std::u16string_view digits, TNumberDigits& into)
{
    if (!IsMobileDigits(digits))
        return false;
    std::copy(digits.begin(), digits.end(), into.begin());
    return true;
}

// "13800138000.0", "1.3800138E10", "1.3800138e+10": a spreadsheet's floating point whose value is a whole
// number of eleven digits. No blank, sign or separator may stand in it.
bool ReadFloat(std::u16string_view text, TNumberDigits& into)
{
    std::u16string mantissa; // every digit before the exponent
    qsizetype fraction = 0;  // of those, the digits after the point
    size_t at = 0;
    bool point = false;
    for (; at < text.size() && text[at] != u'E' && text[at] != u'e'; ++at) {
        if (text[at] == u'.' && !point) {
            point = true;
        } else if (IsAsciiDigit(text[at])) {
            mantissa += text[at];
            fraction += point ? 1 : 0;
        } else {
            return false;
        }
    }
    qsizetype exponent = 0;
    if (at < text.size()) {
        ++at; // the E
        if (at < text.size() && text[at] == u'+')
            ++at;
        if (at == text.size() || text.size() - at > 2)
            return false;
        for (; at < text.size(); ++at) {
            if (!IsAsciiDigit(text[at]))
                return false;
            exponent = exponent * 10 + (text[at] - u'0');
        }
    }
    if (mantissa.empty())
        return false;
    // The value is mantissa × 10^shift; a whole number only when what falls behind the point is zeros.
    const qsizetype shift = exponent - fraction;
    if (shift >= 0) {
        mantissa.append(size_t(shift), u'0');
    } else {
        const size_t cut = size_t(-shift);
        if (cut > mantissa.size() ||
            mantissa.find_first_not_of(u'0', mantissa.size() - cut) != std::u16string::npos)
            return false;
        mantissa.resize(mantissa.size() - cut);
    }
    const size_t first = mantissa.find_first_not_of(u'0');
    return first != std::u16string::npos && Keep(std::u16string_view(mantissa).substr(first), into);
}

// Digits with blanks, hyphens and parentheses between them, after an optional "+": a national number,
// or one behind the country code 86 ("+86", "86", "0086").
bool ReadSeparated(std::u16string_view text, TNumberDigits& into)
{
    const bool plus = !text.empty() && text[0] == u'+';
    std::u16string digits;
    for (size_t at = plus ? 1 : 0; at < text.size(); ++at) {
        const char16_t ch = text[at];
        if (IsAsciiDigit(ch)) {
            if (digits.size() == 15)
                return false; // two numbers, or a long foreign one
            digits += ch;
        } else if (!(IsBlank(ch) || ch == u'-' || ch == u'(' || ch == u')')) {
            return false;
        }
    }
    const std::u16string_view all(digits);
    if (plus)
        return all.substr(0, 2) == u"86" && Keep(all.substr(2), into);
    if (all.size() == 13 && all.substr(0, 2) == u"86")
        return Keep(all.substr(2), into);
    if (all.size() == 15 && all.substr(0, 4) == u"0086")
        return Keep(all.substr(4), into);
    return Keep(all, into);
}

} // namespace

bool Normalise(QStringView trimmed, TNumberDigits& digits)
{
    if (trimmed.size() > kLongestWritten)
        return false;
    std::u16string text;
    for (QChar ch : trimmed)
        text += Narrow(ch.unicode());
    // Blanks around, and the apostrophe a spreadsheet takes to mean "text" with blanks around it.
    const auto trim = [&text] {
        size_t begin = 0, end = text.size();
        while (begin < end && IsBlank(text[begin]))
            ++begin;
        while (end > begin && IsBlank(text[end - 1]))
            --end;
        text = text.substr(begin, end - begin);
    };
    trim();
    if (!text.empty() && text[0] == u'\'') {
        text.erase(0, 1);
        trim();
    }
    const bool floating = text.find_first_of(u".Ee") != std::u16string::npos;
    return floating ? ReadFloat(text, digits) : ReadSeparated(text, digits);
}

bool IsMobileNumber(QStringView cell, bool strict)
{
    TNumberDigits digits;
    const QStringView text = RowCells::Trim(cell);
    return strict ? IsElevenDigits(text) : ReadNumber(text, false, digits).resolvable;
}

int FindNumberColumn(const QList<QStringView>& cells, bool strict)
{
    for (int i = 0; i < cells.size(); ++i) {
        if (IsMobileNumber(cells[i], strict))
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

QString CarrierOf(QStringView number, QStringView card)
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
    // Prefixes without a fixed carrier (146, 162, 170 ...) take the one the segment's data names.
    if (carrier == kOther) {
        const QStringView named = CarrierOfCard(card);
        if (!named.isEmpty())
            carrier = named;
    }
    return QString::fromRawData(carrier.data(), carrier.size());
}

} // namespace NumberRules

#include "sheets/TNumberFormat.h"

#include <QStringList>

#include <algorithm>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Kind = TNumberFormat::Kind;
using Token = TNumberFormat::Token;
using Section = TNumberFormat::Section;

const char16_t* const kMonthFull[12] = {u"一月", u"二月", u"三月", u"四月", u"五月",   u"六月",
                                        u"七月", u"八月", u"九月", u"十月", u"十一月", u"十二月"};
const char16_t* const kWeekdayShort[7] = {u"一", u"二", u"三", u"四", u"五", u"六", u"日"};

void AppendLatin1(QString& out, const char* text)
{
    out.append(QLatin1String(text));
}

// `n` (not negative) in decimal, with leading zeros up to `width` digits.
void AppendPadded(QString& out, long long n, int width)
{
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    for (int pad = width - int(end - digits); pad > 0; --pad)
        out.append(QLatin1Char('0'));
    out.append(QLatin1String(digits, end - digits));
}

// The proleptic Gregorian date `days` days after 1970-01-01 (H. Hinnant's civil_from_days).
void CivilFromDays(long long days, long long& year, int& month, int& day)
{
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long mp = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// Digits of |value| rounded to 15 significant digits, and the decimal exponent of the first one.
void SignificantDigits(double value, char digits[16], int& exponent)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
    int n = 0;
    const char* p = buffer;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits[n++] = *p;
    digits[n] = 0;
    exponent = std::atoi(p + 1);
    while (n > 1 && digits[n - 1] == '0')
        digits[--n] = 0;
}

void StripZeros(char* text)
{
    char* point = std::strchr(text, '.');
    if (!point)
        return;
    char* end = text + std::strlen(text);
    while (end > point + 1 && end[-1] == '0')
        --end;
    if (end == point + 1)
        --end;
    *end = 0;
}

// |value| with `decimals` places, rounded half away from zero on its 15 significant decimal digits (so
// 1234.5 gives 1235 and 2.675 gives 2.68, as a spreadsheet shows them).
std::string FixedDecimals(double value, int decimals)
{
    value = std::fabs(value);
    char buffer[400];
    if (value >= 1e15 || value == 0) {
        std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
        return buffer;
    }
    char digits[16];
    int exponent = 0;
    SignificantDigits(value, digits, exponent);
    // Decimal digits as an integer string d with the point `exponent + 1` places from its start.
    std::string d(digits);
    int pointAt = exponent + 1;
    if (pointAt <= 0) {
        d.insert(0, size_t(1 - pointAt), '0');
        pointAt = 1;
    }
    if (int(d.size()) < pointAt + decimals)
        d.append(size_t(pointAt + decimals - int(d.size())), '0');
    const bool roundUp = int(d.size()) > pointAt + decimals && d[size_t(pointAt + decimals)] >= '5';
    d.resize(size_t(pointAt + decimals));
    if (roundUp) {
        int i = int(d.size()) - 1;
        for (; i >= 0; --i) {
            if (d[size_t(i)] == '9') {
                d[size_t(i)] = '0';
            } else {
                ++d[size_t(i)];
                break;
            }
        }
        if (i < 0) {
            d.insert(0, 1, '1');
            ++pointAt;
        }
    }
    std::string out = d.substr(0, size_t(pointAt));
    const size_t nonZero = out.find_first_not_of('0');
    out = nonZero == std::string::npos ? "0" : out.substr(nonZero);
    if (decimals > 0)
        out += "." + d.substr(size_t(pointAt));
    return out;
}

} // namespace

void TNumberFormat::AppendGeneral(double value, QString& out)
{
    if (std::isnan(value)) {
        AppendLatin1(out, "NaN");
        return;
    }
    if (std::isinf(value)) {
        AppendLatin1(out, value < 0 ? "-INF" : "INF");
        return;
    }
    // Whole numbers below 1e15, the common case (phone numbers among them): plain digits.
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        char buffer[24];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value)).ptr;
        out.append(QLatin1String(buffer, end - buffer));
        return;
    }
    char digits[16];
    int exponent = 0;
    SignificantDigits(value, digits, exponent);
    const int count = int(std::strlen(digits));
    const bool negative = value < 0;
    char buffer[400];
    const bool scientificLarge = exponent >= 16;
    const bool scientificSmall = exponent < -4 && (exponent <= -10 || (-exponent + count - 1) >= 17);
    if (scientificLarge || scientificSmall) {
        int n = 0;
        if (negative)
            buffer[n++] = '-';
        buffer[n++] = digits[0];
        if (count > 1) {
            buffer[n++] = '.';
            for (int i = 1; i < count; ++i)
                buffer[n++] = digits[i];
        }
        n += std::snprintf(buffer + n, sizeof buffer - size_t(n), scientificLarge ? "E+%03d" : "E-%02d",
                           std::abs(exponent));
        out.append(QLatin1String(buffer, n));
        return;
    }
    const int decimals = std::max(0, 15 - (exponent + 1));
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    StripZeros(buffer);
    if (std::strcmp(buffer, "-0") == 0)
        AppendLatin1(out, "0");
    else
        AppendLatin1(out, buffer);
}

bool TNumberFormat::AppendGeneralDecimal(const char* text, size_t size, QString& out)
{
    // With at most 15 significant digits a decimal survives the trip to a double and back to 15
    // digits unchanged, and from 1e-4 up to 1e15 general form writes those digits without exponent:
    // the text itself shows, less its surplus zeros.
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const char* p = text;
    const char* end = text + size;
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    const char* intBegin = p;
    while (p < end && isDigit(*p))
        ++p;
    const char* intEnd = p;
    const char* fracBegin = p;
    const char* fracEnd = p;
    if (p < end && *p == '.') {
        fracBegin = ++p;
        while (p < end && isDigit(*p))
            ++p;
        fracEnd = p;
    }
    if (p != end || (intEnd == intBegin && fracEnd == fracBegin))
        return false;
    while (intBegin < intEnd && *intBegin == '0')
        ++intBegin;
    while (fracEnd > fracBegin && fracEnd[-1] == '0')
        --fracEnd;
    const ptrdiff_t intDigits = intEnd - intBegin;
    ptrdiff_t significant = intDigits + (fracEnd - fracBegin);
    if (intDigits == 0) {
        const char* first = fracBegin;
        while (first < fracEnd && *first == '0')
            ++first;
        if (first == fracEnd) {
            out.append(QLatin1Char('0'));
            return true;
        }
        if (first - fracBegin > 3)
            return false;
        significant = fracEnd - first;
    }
    if (significant > 15)
        return false;
    char buffer[40];
    char* b = buffer;
    if (negative)
        *b++ = '-';
    if (intDigits == 0)
        *b++ = '0';
    b = std::copy(intBegin, intEnd, b);
    if (fracEnd > fracBegin) {
        *b++ = '.';
        b = std::copy(fracBegin, fracEnd, b);
    }
    out.append(QLatin1String(buffer, b - buffer));
    return true;
}

QString TNumberFormat::General(double value)
{
    QString out;
    AppendGeneral(value, out);
    return out;
}

QString TNumberFormat::BuiltinCode(int id)
{
    switch (id) {
    case 0:
        return QStringLiteral("General");
    case 1:
        return QStringLiteral("0");
    case 2:
        return QStringLiteral("0.00");
    case 3:
        return QStringLiteral("#,##0");
    case 4:
        return QStringLiteral("#,##0.00");
    case 9:
        return QStringLiteral("0%");
    case 10:
        return QStringLiteral("0.00%");
    case 11:
        return QStringLiteral("0.00E+00");
    case 12:
        return QStringLiteral("# ?/?");
    case 13:
        return QStringLiteral("# ?\?/?\?");
    case 14:
        return QStringLiteral("yyyy-m-d");
    case 15:
        return QStringLiteral("d-mmm-yy");
    case 16:
        return QStringLiteral("d-mmm");
    case 17:
        return QStringLiteral("mmm-yy");
    case 18:
        return QStringLiteral("h:mm AM/PM");
    case 19:
        return QStringLiteral("h:mm:ss AM/PM");
    case 20:
        return QStringLiteral("h:mm");
    case 21:
        return QStringLiteral("h:mm:ss");
    case 22:
        return QStringLiteral("yyyy-m-d h:mm");
    case 27:
    case 36:
    case 50:
    case 52:
    case 57:
        return QStringLiteral("yyyy\"年\"m\"月\"");
    case 28:
    case 29:
    case 51:
    case 53:
    case 54:
    case 58:
        return QStringLiteral("m\"月\"d\"日\"");
    case 30:
        return QStringLiteral("m-d-yy");
    case 31:
        return QStringLiteral("yyyy\"年\"m\"月\"d\"日\"");
    case 32:
        return QStringLiteral("h\"时\"mm\"分\"");
    case 33:
        return QStringLiteral("h\"时\"mm\"分\"ss\"秒\"");
    case 34:
    case 55:
        return QStringLiteral("AM/PMh\"时\"mm\"分\"");
    case 35:
    case 56:
        return QStringLiteral("AM/PMh\"时\"mm\"分\"ss\"秒\"");
    case 37:
    case 38:
        return QStringLiteral("#,##0;-#,##0");
    case 39:
    case 40:
        return QStringLiteral("#,##0.00;-#,##0.00");
    case 41:
        return QStringLiteral("_ * #,##0_ ;_ * -#,##0_ ;_ * \"-\"_ ;_ @_ ");
    case 42:
        return QStringLiteral("_ \"¥\"* #,##0_ ;_ \"¥\"* -#,##0_ ;_ \"¥\"* \"-\"_ ;_ @_ ");
    case 43:
        return QStringLiteral("_ * #,##0.00_ ;_ * -#,##0.00_ ;_ * \"-\"??_ ;_ @_ ");
    case 44:
        return QStringLiteral("_ \"¥\"* #,##0.00_ ;_ \"¥\"* -#,##0.00_ ;_ \"¥\"* \"-\"??_ ;_ @_ ");
    case 45:
        return QStringLiteral("mm:ss");
    case 46:
        return QStringLiteral("[h]:mm:ss");
    case 47:
        return QStringLiteral("mm:ss.0");
    case 48:
        return QStringLiteral("##0.0E+0");
    case 49:
        return QStringLiteral("@");
    default:
        return QString();
    }
}

namespace {

// Splits a format code into sections at ';' outside quotes, brackets and escapes.
QStringList SplitSections(const QString& code)
{
    QStringList parts;
    QString current;
    bool quoted = false;
    int bracket = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (quoted) {
            quoted = c != QLatin1Char('"');
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('\\') && i + 1 < code.size()) {
            current += c;
            current += code[++i];
            continue;
        } else if (c == QLatin1Char('[')) {
            ++bracket;
        } else if (c == QLatin1Char(']')) {
            bracket = std::max(0, bracket - 1);
        } else if (c == QLatin1Char(';') && bracket == 0) {
            parts.append(current);
            current.clear();
            continue;
        }
        current += c;
    }
    parts.append(current);
    return parts;
}

void AddLiteral(Section& s, const QString& text)
{
    if (!s.tokens.empty() && s.tokens.back().kind == Kind::Literal)
        s.tokens.back().text += text;
    else
        s.tokens.push_back({Kind::Literal, text, 0});
}

int RunLength(const QString& code, qsizetype at, QChar letter)
{
    int n = 0;
    while (at + n < code.size() && code[at + n].toLower() == letter)
        ++n;
    return n;
}

Section ParseSection(const QString& code)
{
    Section s;
    for (qsizetype i = 0; i < code.size();) {
        const QChar c = code[i];
        const QChar lower = c.toLower();
        if (c == QLatin1Char('"')) {
            const qsizetype end = code.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype stop = end < 0 ? code.size() : end;
            AddLiteral(s, code.mid(i + 1, stop - i - 1));
            i = stop + 1;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('!')) {
            if (i + 1 < code.size())
                AddLiteral(s, code.mid(i + 1, 1));
            i += 2;
        } else if (c == QLatin1Char('_')) {
            AddLiteral(s, QStringLiteral(" "));
            i += 2;
        } else if (c == QLatin1Char('*')) {
            i += 2; // fill character: nothing to fill in a text export
        } else if (c == QLatin1Char('[')) {
            const qsizetype end = code.indexOf(QLatin1Char(']'), i + 1);
            const qsizetype stop = end < 0 ? code.size() : end;
            const QString inner = code.mid(i + 1, stop - i - 1);
            const QString low = inner.toLower();
            i = stop + 1;
            if (!low.isEmpty() && low.count(low[0]) == low.size() &&
                (low[0] == QLatin1Char('h') || low[0] == QLatin1Char('m') || low[0] == QLatin1Char('s'))) {
                const Kind k = low[0] == QLatin1Char('h')   ? Kind::ElapsedHour
                               : low[0] == QLatin1Char('m') ? Kind::ElapsedMinute
                                                            : Kind::ElapsedSecond;
                s.tokens.push_back({k, QString(), int(low.size())});
                s.isDate = true;
            } else if (inner.startsWith(QLatin1Char('$'))) {
                const qsizetype dash = inner.indexOf(QLatin1Char('-'));
                AddLiteral(s, inner.mid(1, dash < 0 ? -1 : dash - 1));
            } else if (inner.startsWith(QLatin1Char('<')) || inner.startsWith(QLatin1Char('>')) ||
                       inner.startsWith(QLatin1Char('='))) {
                qsizetype opLen = 1;
                if (inner.size() > 1 && (inner[1] == QLatin1Char('=') || inner[1] == QLatin1Char('>')))
                    opLen = 2;
                s.hasCondition = true;
                s.op = inner.left(opLen);
                s.operand = inner.mid(opLen).trimmed().toDouble();
            }
            // colours, [DBNum..] and locale tags change nothing in the text
        } else if (code.mid(i, 7).compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) {
            s.tokens.push_back({Kind::General, QString(), 0});
            i += 7;
        } else if (c == QLatin1Char('@')) {
            s.tokens.push_back({Kind::Text, QString(), 0});
            ++i;
        } else if (code.mid(i, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) {
            s.tokens.push_back({Kind::AmPm, QString(), 5});
            s.isDate = true;
            i += 5;
        } else if (code.mid(i, 5) == QStringLiteral("上午/下午")) {
            s.tokens.push_back({Kind::AmPm, QString(), 5});
            s.isDate = true;
            i += 5;
        } else if (code.mid(i, 3).compare(QLatin1String("A/P"), Qt::CaseInsensitive) == 0) {
            s.tokens.push_back({Kind::AmPm, code.mid(i, 3), 3});
            s.isDate = true;
            i += 3;
        } else if (lower == QLatin1Char('y') || lower == QLatin1Char('m') || lower == QLatin1Char('d') ||
                   lower == QLatin1Char('h') || lower == QLatin1Char('s') ||
                   (lower == QLatin1Char('a') && RunLength(code, i, QLatin1Char('a')) >= 3)) {
            const int n = RunLength(code, i, lower);
            Kind k = Kind::Year;
            if (lower == QLatin1Char('m'))
                k = Kind::Month;
            else if (lower == QLatin1Char('d'))
                k = n >= 3 ? Kind::Weekday : Kind::Day;
            else if (lower == QLatin1Char('a'))
                k = Kind::Weekday;
            else if (lower == QLatin1Char('h'))
                k = Kind::Hour;
            else if (lower == QLatin1Char('s'))
                k = Kind::Second;
            s.tokens.push_back({k, QString(), n});
            s.isDate = true;
            i += n;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#') || c == QLatin1Char('?')) {
            s.tokens.push_back({Kind::Digit, QString(c), 0});
            s.isNumber = true;
            ++i;
        } else if (c == QLatin1Char('.')) {
            s.tokens.push_back({Kind::Point, QString(), 0});
            ++i;
        } else if (c == QLatin1Char(',')) {
            s.tokens.push_back({Kind::Comma, QString(), 0});
            ++i;
        } else if (c == QLatin1Char('%')) {
            s.tokens.push_back({Kind::Percent, QString(), 0});
            ++i;
        } else if (lower == QLatin1Char('e') && i + 1 < code.size() &&
                   (code[i + 1] == QLatin1Char('+') || code[i + 1] == QLatin1Char('-'))) {
            s.tokens.push_back({Kind::Exponent, code.mid(i + 1, 1), 0});
            i += 2;
        } else if (c == QLatin1Char('/') && s.isNumber) {
            s.hasFraction = true;
            ++i;
        } else {
            AddLiteral(s, QString(c));
            ++i;
        }
    }
    if (s.isDate) {
        // Points followed by zeros after seconds are sub-seconds; 'm' next to hours or seconds is minutes.
        std::vector<Token> merged;
        for (size_t k = 0; k < s.tokens.size(); ++k) {
            const Token& t = s.tokens[k];
            if (t.kind == Kind::Point && !merged.empty() &&
                (merged.back().kind == Kind::Second || merged.back().kind == Kind::ElapsedSecond)) {
                int zeros = 0;
                while (k + 1 < s.tokens.size() && s.tokens[k + 1].kind == Kind::Digit &&
                       s.tokens[k + 1].text == QLatin1String("0")) {
                    ++zeros;
                    ++k;
                }
                merged.push_back({Kind::SubSecond, QString(), zeros});
            } else if (t.kind == Kind::Digit || t.kind == Kind::Point) {
                merged.push_back({Kind::Literal, t.kind == Kind::Point ? QStringLiteral(".") : t.text, 0});
            } else {
                merged.push_back(t);
            }
        }
        s.tokens = merged;
        s.isNumber = false;
        for (size_t k = 0; k < s.tokens.size(); ++k) {
            if (s.tokens[k].kind != Kind::Month || s.tokens[k].width > 2)
                continue;
            bool minute = false;
            for (size_t b = k; b-- > 0;) {
                const Kind pk = s.tokens[b].kind;
                if (pk == Kind::Literal)
                    continue;
                minute = pk == Kind::Hour || pk == Kind::ElapsedHour;
                break;
            }
            for (size_t a = k + 1; !minute && a < s.tokens.size(); ++a) {
                const Kind nk = s.tokens[a].kind;
                if (nk == Kind::Literal)
                    continue;
                minute = nk == Kind::Second || nk == Kind::ElapsedSecond;
                break;
            }
            if (minute)
                s.tokens[k].kind = Kind::Minute;
        }
    }
    return s;
}

bool ConditionHolds(const Section& s, double v)
{
    if (s.op == QLatin1String(">"))
        return v > s.operand;
    if (s.op == QLatin1String(">="))
        return v >= s.operand;
    if (s.op == QLatin1String("<"))
        return v < s.operand;
    if (s.op == QLatin1String("<="))
        return v <= s.operand;
    if (s.op == QLatin1String("<>"))
        return v != s.operand;
    return v == s.operand;
}

} // namespace

TNumberFormat::TNumberFormat(const QString& code)
{
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty() || trimmed.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) {
        bGeneral = true;
        return;
    }
    for (const QString& part : SplitSections(code))
        sections.push_back(ParseSection(part));
    // A text-only fourth section applies to text cells, never to numbers.
    if (sections.size() == 4)
        sections.pop_back();
}

bool TNumberFormat::IsDate() const
{
    return !bGeneral && !sections.empty() && sections.front().isDate;
}

const Section& TNumberFormat::Choose(double value, bool& autoMinus) const
{
    autoMinus = false;
    bool anyCondition = false;
    for (const Section& s : sections)
        anyCondition = anyCondition || s.hasCondition;
    if (anyCondition) {
        for (const Section& s : sections)
            if (s.hasCondition && ConditionHolds(s, value))
                return s;
        for (const Section& s : sections)
            if (!s.hasCondition) {
                autoMinus = value < 0;
                return s;
            }
        autoMinus = value < 0;
        return sections.back();
    }
    if (sections.size() == 1 || (value > 0) || (value == 0 && sections.size() < 3)) {
        autoMinus = value < 0;
        return sections[0];
    }
    if (value < 0)
        return sections[1];
    return sections[2];
}

void TNumberFormat::Append(double value, bool date1904, QString& out) const
{
    if (bGeneral || sections.empty() || std::isnan(value) || std::isinf(value)) {
        AppendGeneral(value, out);
        return;
    }
    bool minus = false;
    const Section& s = Choose(value, minus);
    if (s.isDate) {
        AppendDate(s, value, date1904, out);
        return;
    }
    if (!s.isNumber || s.hasFraction) {
        // Literal-only section (e.g. "-" for zero), General inside a section, or text placeholder.
        const double shown = &s == &sections[0] ? value : std::fabs(value);
        for (const Token& t : s.tokens) {
            if (t.kind == Kind::Literal)
                out += t.text;
            else if (t.kind == Kind::General || t.kind == Kind::Text || s.hasFraction)
                AppendGeneral(s.hasFraction ? value : shown, out);
            if (s.hasFraction)
                break;
        }
        return;
    }
    AppendNumber(s, std::fabs(value), minus, out);
}

QString TNumberFormat::Format(double value, bool date1904) const
{
    QString out;
    Append(value, date1904, out);
    return out;
}

void TNumberFormat::AppendNumber(const Section& s, double value, bool minus, QString& out) const
{
    // Gather the number's shape: integer placeholders (with literals between them), decimals,
    // thousands separator, scaling commas, percent and exponent.
    std::vector<const Token*> intPart, decPart, expPart;
    int stage = 0; // 0 integer, 1 decimals, 2 exponent
    bool thousands = false;
    int scaling = 0, percent = 0;
    const Token* exponent = nullptr;
    int firstDigit = -1, lastDigit = -1;
    for (size_t k = 0; k < s.tokens.size(); ++k) {
        const Token& t = s.tokens[k];
        if (t.kind == Kind::Digit) {
            if (firstDigit < 0)
                firstDigit = int(k);
            lastDigit = int(k);
        }
    }
    for (size_t k = 0; k < s.tokens.size(); ++k) {
        const Token& t = s.tokens[k];
        switch (t.kind) {
        case Kind::Digit:
            (stage == 0 ? intPart : stage == 1 ? decPart : expPart).push_back(&t);
            break;
        case Kind::Point:
            if (stage == 0)
                stage = 1;
            break;
        case Kind::Exponent:
            stage = 2;
            exponent = &t;
            break;
        case Kind::Percent:
            ++percent;
            break;
        case Kind::Comma: {
            const bool digitBefore = int(k) > firstDigit;
            bool digitAfter = false;
            for (size_t a = k + 1; a < s.tokens.size(); ++a)
                if (s.tokens[a].kind == Kind::Digit && stage == 0) {
                    digitAfter = true;
                    break;
                } else if (s.tokens[a].kind == Kind::Point) {
                    break;
                }
            if (digitBefore && digitAfter && stage == 0)
                thousands = true;
            else if (digitBefore)
                ++scaling;
            break;
        }
        case Kind::Literal:
            if (stage == 0 && int(k) > firstDigit && int(k) < lastDigit)
                intPart.push_back(&t);
            break;
        default:
            break;
        }
    }
    double v = value * std::pow(100.0, percent) / std::pow(1000.0, scaling);
    int exp10 = 0;
    if (exponent && v != 0) {
        int intDigits = 0;
        for (const Token* t : intPart)
            intDigits += t->kind == Kind::Digit ? 1 : 0;
        const int e = int(std::floor(std::log10(v)));
        const int step = intDigits > 1 ? intDigits : 1;
        exp10 = intDigits > 1 ? e - (((e % step) + step) % step) : e;
        v /= std::pow(10.0, exp10);
        // Rounding may carry into one more digit (9.99 -> 10.0): renormalise once.
        const double rounded =
            std::round(v * std::pow(10.0, int(decPart.size()))) / std::pow(10.0, int(decPart.size()));
        if (rounded >= std::pow(10.0, step)) {
            v /= std::pow(10.0, step);
            exp10 += step;
        }
    }
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%s", FixedDecimals(v, int(decPart.size())).c_str());
    const char* point = std::strchr(buffer, '.');
    QString intDigits = QString::fromLatin1(buffer, point ? point - buffer : qsizetype(std::strlen(buffer)));
    QString decDigits = point ? QString::fromLatin1(point + 1) : QString();
    bool zeroResult = true;
    for (const char* p = buffer; *p; ++p)
        zeroResult = zeroResult && (*p == '0' || *p == '.');
    if (intDigits == QLatin1String("0"))
        intDigits.clear();

    QString text;
    // Integer part, filled from the right; the leftmost placeholder takes any extra digits.
    bool hasLiteralInside = false;
    for (const Token* t : intPart)
        hasLiteralInside = hasLiteralInside || t->kind == Kind::Literal;
    if (thousands && !hasLiteralInside) {
        for (qsizetype at = intDigits.size() - 3; at > 0; at -= 3)
            intDigits.insert(at, QLatin1Char(','));
    }
    {
        QString built;
        qsizetype remaining = intDigits.size();
        int placeholdersLeft = 0;
        for (const Token* t : intPart)
            placeholdersLeft += t->kind == Kind::Digit ? 1 : 0;
        for (auto it = intPart.rbegin(); it != intPart.rend(); ++it) {
            const Token* t = *it;
            if (t->kind == Kind::Literal) {
                built.prepend(t->text);
                continue;
            }
            --placeholdersLeft;
            if (placeholdersLeft == 0 && remaining > 0) {
                built.prepend(intDigits.left(remaining));
                remaining = 0;
            } else if (remaining > 0) {
                built.prepend(intDigits[--remaining]);
                // keep a separator that sits right before this digit with it
                if (remaining > 0 && intDigits[remaining - 1] == QLatin1Char(','))
                    built.prepend(intDigits[--remaining]);
            } else if (t->text == QLatin1String("0")) {
                built.prepend(QLatin1Char('0'));
            } else if (t->text == QLatin1String("?")) {
                built.prepend(QLatin1Char(' '));
            }
        }
        if (intPart.empty() && !intDigits.isEmpty())
            built = intDigits;
        text = built;
    }
    // Decimals: '#' drops trailing zeros, '?' turns them into blanks.
    QString decimals;
    {
        qsizetype keep = decDigits.size();
        while (keep > 0 && decDigits[keep - 1] == QLatin1Char('0') &&
               decPart[size_t(keep - 1)]->text != QLatin1String("0"))
            --keep;
        decimals = decDigits.left(keep);
        for (qsizetype k = keep; k < decDigits.size(); ++k)
            if (decPart[size_t(k)]->text == QLatin1String("?"))
                decimals += QLatin1Char(' ');
    }

    // Walk the tokens again to place literals, the number and the exponent in order.
    QString result;
    bool numberPlaced = false;
    for (size_t k = 0; k < s.tokens.size(); ++k) {
        const Token& t = s.tokens[k];
        const bool insideInteger = int(k) > firstDigit && int(k) < lastDigit;
        if (t.kind == Kind::Literal) {
            if (!(insideInteger && std::find(intPart.begin(), intPart.end(), &t) != intPart.end()))
                result += t.text;
        } else if (t.kind == Kind::Percent) {
            result += QLatin1Char('%');
        } else if (t.kind == Kind::Digit || t.kind == Kind::Point) {
            if (!numberPlaced) {
                numberPlaced = true;
                result += text;
                if (!decimals.isEmpty())
                    result += QLatin1Char('.') + decimals;
            }
        } else if (t.kind == Kind::Exponent) {
            if (!numberPlaced) {
                numberPlaced = true;
                result += text;
                if (!decimals.isEmpty())
                    result += QLatin1Char('.') + decimals;
            }
            result += QLatin1Char('E');
            if (exp10 < 0)
                result += QLatin1Char('-');
            else if (t.text == QLatin1String("+"))
                result += QLatin1Char('+');
            QString e = QString::number(std::abs(exp10));
            int want = 0;
            for (const Token* d : expPart)
                want += d->text == QLatin1String("0") ? 1 : 0;
            while (e.size() < want)
                e.prepend(QLatin1Char('0'));
            result += e;
            // exponent placeholders are consumed
            while (k + 1 < s.tokens.size() && s.tokens[k + 1].kind == Kind::Digit)
                ++k;
        } else if (t.kind == Kind::General || t.kind == Kind::Text) {
            AppendGeneral(value, result);
        }
    }
    if (minus && !zeroResult)
        out += QLatin1Char('-');
    out += result;
}

void TNumberFormat::AppendDate(const Section& s, double value, bool date1904, QString& out) const
{
    if (date1904)
        value += 1462;
    bool hasAmPm = false, elapsed = false;
    int subDigits = 0;
    for (const Token& t : s.tokens) {
        hasAmPm = hasAmPm || t.kind == Kind::AmPm;
        elapsed = elapsed || t.kind == Kind::ElapsedHour || t.kind == Kind::ElapsedMinute ||
                  t.kind == Kind::ElapsedSecond;
        if (t.kind == Kind::SubSecond)
            subDigits = std::max(subDigits, t.width);
    }
    // Milliseconds since the epoch of serial 0 (1899-12-30). Clock times are cut to what is shown;
    // elapsed times are rounded to it.
    const double totalMs = value * 86400000.0;
    if (std::fabs(totalMs) > 9.0e17) {
        AppendGeneral(value, out);
        return;
    }
    long long ms = std::llround(totalMs);
    long long unit = 1000;
    for (int i = 0; i < std::min(subDigits, 3); ++i)
        unit /= 10;
    if (elapsed) {
        ms = (ms >= 0 ? (ms + unit / 2) : (ms - unit / 2)) / unit * unit;
    }
    long long day = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
    long long inDay = ms - day * 86400000;
    inDay = inDay / unit * unit;
    // Serial day 0 is 1899-12-30, 25569 days before 1970-01-01, a Saturday.
    long long year = 0;
    int month = 0, dayOfMonth = 0;
    CivilFromDays(day - 25569, year, month, dayOfMonth);
    if (year < 1 || year > 9999) {
        AppendGeneral(value, out);
        return;
    }
    const int dayOfWeek = int(((day + 5) % 7 + 7) % 7) + 1; // Monday 1 ... Sunday 7
    const int hour = int(inDay / 3600000), minute = int(inDay / 60000 % 60), second = int(inDay / 1000 % 60);
    const int millis = int(inDay % 1000);
    const long long absMs = std::llabs(ms);
    if (value < 0 && elapsed)
        out += QLatin1Char('-');
    const auto pad = [&out](long long n, int width) { AppendPadded(out, n, width); };
    for (const Token& t : s.tokens) {
        switch (t.kind) {
        case Kind::Literal:
            out += t.text;
            break;
        case Kind::Year:
            if (t.width <= 2)
                pad(year % 100, 2);
            else
                pad(year, 4);
            break;
        case Kind::Month:
            if (t.width <= 2)
                pad(month, t.width);
            else if (t.width == 3)
                out += QString::number(month) + QStringLiteral("月");
            else if (t.width == 4)
                out += QString::fromUtf16(kMonthFull[month - 1]);
            else
                out += QString::fromUtf16(kMonthFull[month - 1]).left(1);
            break;
        case Kind::Day:
            pad(dayOfMonth, t.width);
            break;
        case Kind::Weekday:
            if (t.width <= 3)
                out += QString::fromUtf16(kWeekdayShort[dayOfWeek - 1]);
            else
                out += QStringLiteral("星期") + QString::fromUtf16(kWeekdayShort[dayOfWeek - 1]);
            break;
        case Kind::Hour: {
            int h = hour;
            if (hasAmPm) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            pad(h, std::min(t.width, 2));
            break;
        }
        case Kind::Minute:
            pad(minute, std::min(t.width, 2));
            break;
        case Kind::Second:
            pad(second, std::min(t.width, 2));
            break;
        case Kind::SubSecond:
            if (t.width > 0) {
                out += QLatin1Char('.');
                QString frac = QStringLiteral("%1").arg(millis, 3, 10, QLatin1Char('0'));
                out += frac.left(std::min(t.width, 3));
            }
            break;
        case Kind::AmPm:
            if (t.width == 3)
                out += hour < 12 ? t.text.left(1) : t.text.mid(2, 1);
            else
                out += hour < 12 ? QStringLiteral("上午") : QStringLiteral("下午");
            break;
        case Kind::ElapsedHour:
            pad(absMs / 3600000, t.width);
            break;
        case Kind::ElapsedMinute:
            pad(absMs / 60000, t.width);
            break;
        case Kind::ElapsedSecond:
            pad(absMs / 1000, t.width);
            break;
        default:
            break;
        }
    }
}

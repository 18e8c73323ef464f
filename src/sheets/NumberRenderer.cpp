/*
 * Renders numbers as text, both in general form and through a parsed number section. Both paths
 * start from 15 significant decimal digits taken from printf, so rounding works on the digits a
 * spreadsheet shows rather than on the binary value. AppendNumber sorts the tokens into integer,
 * decimal and exponent placeholders, scales the value, formats it with FixedDecimals and fills the
 * placeholders from the right. It then walks the tokens again to lay out literals, number and
 * exponent in order.
 */
#include "sheets/NumberRenderer.h"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Kind = TNumberFormat::Kind;
using Token = TNumberFormat::Token;
using Section = TNumberFormat::Section;

void AppendLatin1(QString& out, const char* text)
{
    out.append(QLatin1String(text));
}

// Digits of |value| rounded to 15 significant digits, and the decimal exponent of the first one.
void SignificantDigits(double value, char digits[16], int& exponent)
{
    char buffer[40];
    // "%.14e" gives one digit, the point and 14 more digits: 1234.5 gives "1.23450000000000e+03",
    // which leaves digits "12345" and exponent 3 once the trailing zeros are dropped.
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
    // "12.500" becomes "12.5" and "3.000" becomes "3"; text without a point is left alone.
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
    // From 1e15 up, every significant digit lies left of the point, so printf prints the value
    // directly; zero also takes this path.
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
    // 0.05 with one decimal gives digits "5" and exponent -2, so two zeros go in front and d
    // becomes "005", with the point after its first digit.
    if (pointAt <= 0) {
        d.insert(0, size_t(1 - pointAt), '0');
        pointAt = 1;
    }
    if (int(d.size()) < pointAt + decimals)
        d.append(size_t(pointAt + decimals - int(d.size())), '0');
    // Rounds half up on the first dropped digit: "005" keeps "00", which rounds up to "01" and
    // gives 0.1.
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
        // Every digit was 9: 9.99 with one decimal carries "99" to "00" and then to "100", so the
        // point moves right and the result is 10.0.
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

namespace NumberRenderer {

void AppendGeneral(double value, QString& out)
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
    // Large means exponent 16 and above. Small applies below 1e-4 only when the exponent is -10 or
    // less, or when fixed form needs 17 or more places: 1.2345e-5 needs 9 and stays fixed.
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
        // Large exponents take three digits and small ones take two: 1.5e20 shows "1.5E+020" and
        // 1e-10 shows "1E-10".
        n += std::snprintf(buffer + n, sizeof buffer - size_t(n), scientificLarge ? "E+%03d" : "E-%02d",
                           std::abs(exponent));
        out.append(QLatin1String(buffer, n));
        return;
    }
    // Decimals needed to reach 15 significant digits: 15 - 3 = 12 for 123.45, after which
    // StripZeros drops the surplus zeros.
    const int decimals = std::max(0, 15 - (exponent + 1));
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    StripZeros(buffer);
    if (std::strcmp(buffer, "-0") == 0)
        AppendLatin1(out, "0");
    else
        AppendLatin1(out, buffer);
}

bool AppendGeneralDecimal(const char* text, size_t size, QString& out)
{
    // With at most 15 significant digits a decimal survives the trip to a double and back to 15
    // digits unchanged, and from 1e-4 up to 1e15 general form writes those digits without exponent:
    // the text itself shows, less its surplus zeros.
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const char* p = text;
    const char* end = text + size;
    // Accepts only an optional '-', then digits, then an optional point with digits; anything
    // else, or no digit at all, returns false without writing.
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
        // All zeros, with or without a sign, give "0": "-0.00" shows 0.
        if (first == fracEnd) {
            out.append(QLatin1Char('0'));
            return true;
        }
        // More than three zeros after the point means a value below 1e-4, where general form would
        // not show the text as it stands.
        if (first - fracBegin > 3)
            return false;
        significant = fracEnd - first;
    }
    // Leading fractional zeros are not counted, so 0.000123456789012345 (15 significant digits) is
    // accepted.
    if (significant > 15)
        return false;
    char buffer[40];
    char* b = buffer;
    if (negative)
        *b++ = '-';
    if (intDigits == 0)
        *b++ = '0';
    // "-007.2500" gives "-7.25", ".5" gives "0.5" and "12." gives "12".
    b = std::copy(intBegin, intEnd, b);
    if (fracEnd > fracBegin) {
        *b++ = '.';
        b = std::copy(fracBegin, fracEnd, b);
    }
    out.append(QLatin1String(buffer, b - buffer));
    return true;
}

void AppendNumber(const Section& s, double value, bool minus, QString& out)
{
    // Gather the number's shape: integer placeholders (with literals between them), decimals,
    // thousands separator, scaling commas, percent and exponent.
    std::vector<const Token*> intPart, decPart, expPart;
    int stage = 0; // 0 integer, 1 decimals, 2 exponent
    bool thousands = false;
    int scaling = 0, percent = 0;
    const Token* exponent = nullptr;
    // Indices of the first and last placeholder in any stage; literals strictly between them in
    // the integer stage belong to the integer part, as in "000-0000".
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
            // A comma with placeholders on both sides, before the point, is a thousands separator,
            // as in "#,##0". A comma after a placeholder without one following divides by 1000, so
            // "0," shows 1234567 as 1235.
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
    // Each '%' multiplies by 100 and each scaling comma divides by 1000.
    double v = value * std::pow(100.0, percent) / std::pow(1000.0, scaling);
    int exp10 = 0;
    if (exponent && v != 0) {
        int intDigits = 0;
        for (const Token* t : intPart)
            intDigits += t->kind == Kind::Digit ? 1 : 0;
        const int e = int(std::floor(std::log10(v)));
        const int step = intDigits > 1 ? intDigits : 1;
        // With two or more integer placeholders, the exponent is a multiple of their count:
        // "##0.0E+0" turns 12345 (e = 4) into exp10 3 and v 12.345, shown as 12.3E+3.
        exp10 = intDigits > 1 ? e - (((e % step) + step) % step) : e;
        v /= std::pow(10.0, exp10);
        // Rounding may carry into one more digit (9.99 -> 10.0): renormalise once.
        const double rounded =
            std::round(v * std::pow(10.0, int(decPart.size()))) / std::pow(10.0, int(decPart.size()));
        // 9.996 under "0.00E+00" rounds to 10.00, so v becomes 0.9996 and exp10 1, which shows as
        // 1.00E+01.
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
    // A bare 0 integer part is dropped so that '#' shows nothing and '0' supplies its own zero:
    // 0.5 gives ".5" under "#.0" and "0.5" under "0.0".
    if (intDigits == QLatin1String("0"))
        intDigits.clear();

    QString text;
    // Integer part, filled from the right; the leftmost placeholder takes any extra digits.
    bool hasLiteralInside = false;
    for (const Token* t : intPart)
        hasLiteralInside = hasLiteralInside || t->kind == Kind::Literal;
    // Separators go in every three digits from the right, so "1234567" becomes "1,234,567"; none
    // are added when a literal sits among the integer placeholders.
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
            // The leftmost placeholder takes all the digits still left: "000-0000" with 1234567
            // takes 7, 6, 5 and 4 from the right, passes the '-', then 3 and 2, and the last
            // placeholder takes 1, giving "123-4567".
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
        // A format with no integer placeholders, such as ".00", still shows the integer digits.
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
            // A '-' shows for negative exponents under either sign; '+' shows only with "E+".
            if (exp10 < 0)
                result += QLatin1Char('-');
            else if (t.text == QLatin1String("+"))
                result += QLatin1Char('+');
            QString e = QString::number(std::abs(exp10));
            int want = 0;
            for (const Token* d : expPart)
                want += d->text == QLatin1String("0") ? 1 : 0;
            // The exponent is padded to the number of '0' placeholders after the E, so exp10 3
            // under "E+00" shows "03".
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
    // No minus sign is shown when every displayed digit is zero: -0.001 under "0.00" shows "0.00".
    if (minus && !zeroResult)
        out += QLatin1Char('-');
    out += result;
}

} // namespace NumberRenderer

/*
 * Formats a double as short decimal text. NAN, INF and 0 become fixed words, and every other value
 * is rounded to 15 significant digits by printf's exponent form, whose digits and exponent are
 * then laid out as plain decimals or as E notation.
 */
#include "engine/FloatText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

QString FloatToStr(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0)
        return QStringLiteral("0");

    // d.dddddddddddddde±x: 15 significant digits, correctly rounded.
    char buffer[32];
    // 1200 prints as "1.20000000000000e+03": the digits "120000000000000" trim to "12", exponent 3
    // gives four integer digits, so the text is "12" padded to "1200".
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
    std::string digits;
    const char* p = buffer;
    for (; *p && *p != 'e'; ++p) {
        if (*p != '.')
            digits += *p;
    }
    const int exponent = std::atoi(p + 1); // value = d.ddd × 10^exponent
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string text = value < 0 ? "-" : "";
    if (exponent >= 15 || exponent < -4) {
        text += digits[0];
        if (digits.size() > 1)
            text += "." + digits.substr(1);
        text += "E" + std::to_string(exponent);
    } else if (exponent < 0) {
        // 0.00125 has exponent -3: "0." + "00" + "125".
        text += "0." + std::string(size_t(-exponent - 1), '0') + digits;
    } else {
        const size_t integerDigits = size_t(exponent) + 1;
        if (digits.size() <= integerDigits) {
            text += digits + std::string(integerDigits - digits.size(), '0');
        } else {
            text += digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
        }
    }
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

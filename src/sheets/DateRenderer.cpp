/*
 * Turns a serial date value into text for one parsed date section. A first pass over the tokens
 * finds any 12-hour marker, elapsed unit and sub-second width, and these fix the precision. The
 * serial is then split into whole days and milliseconds within the day, the days become a civil
 * date and weekday, and a second pass appends each field. Values too large for milliseconds, or
 * with a year outside 1 to 9999, fall back to general number form.
 */
#include "sheets/DateRenderer.h"

#include "sheets/NumberRenderer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <string>

namespace {

using Kind = TNumberFormat::Kind;
using Token = TNumberFormat::Token;
using Section = TNumberFormat::Section;
using NumberRenderer::AppendGeneral;

const char16_t* const kMonthFull[12] = {u"一月", u"二月", u"三月", u"四月", u"五月",   u"六月",
                                        u"七月", u"八月", u"九月", u"十月", u"十一月", u"十二月"};
const char16_t* const kWeekdayShort[7] = {u"一", u"二", u"三", u"四", u"五", u"六", u"日"};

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

} // namespace

namespace DateRenderer {

void AppendDate(const Section& s, double value, bool date1904, QString& out)
{
    // Moves a 1904-based serial onto the count from 1899-12-30 that the code below uses.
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
    // Past this bound llround could overflow long long, so the plain number is shown instead.
    if (std::fabs(totalMs) > 9.0e17) {
        AppendGeneral(value, out);
        return;
    }
    long long ms = std::llround(totalMs);
    long long unit = 1000;
    // Each sub-second digit refines the unit tenfold, down to 1 ms: "ss.0" gives unit 100.
    for (int i = 0; i < std::min(subDigits, 3); ++i)
        unit /= 10;
    if (elapsed) {
        // Elapsed times round half away from zero to the unit: 1.6 s with no fraction shown
        // becomes 2000 ms.
        ms = (ms >= 0 ? (ms + unit / 2) : (ms - unit / 2)) / unit * unit;
    }
    // Floor division keeps inDay between 0 and 86399999 for negative serials: -1 ms is day -1 with
    // inDay 86399999.
    long long day = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
    long long inDay = ms - day * 86400000;
    // Clock fields are truncated instead of rounded, so 59.7 s with no fraction shows second 59.
    inDay = inDay / unit * unit;
    // Serial day 0 is 1899-12-30, 25569 days before 1970-01-01, a Saturday.
    long long year = 0;
    int month = 0, dayOfMonth = 0;
    CivilFromDays(day - 25569, year, month, dayOfMonth);
    if (year < 1 || year > 9999) {
        AppendGeneral(value, out);
        return;
    }
    // Serial day 0 gives (0 + 5) % 7 + 1 = 6, Saturday; the outer modulo keeps negative days in
    // range.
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
            // Widths 1 and 2 give the last two digits; 3 or more give four padded digits.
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
            // With an AM/PM token hours run from 1 to 12: hour 0 shows 12 and hour 13 shows 1.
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
                // Milliseconds are padded to three digits and then cut: 50 ms at width 2 shows
                // ".05".
                QString frac = QStringLiteral("%1").arg(millis, 3, 10, QLatin1Char('0'));
                out += frac.left(std::min(t.width, 3));
            }
            break;
        case Kind::AmPm:
            // An A/P token keeps its letters as typed: "a/p" gives "a" before noon and "p" from
            // noon on.
            if (t.width == 3)
                out += hour < 12 ? t.text.left(1) : t.text.mid(2, 1);
            else
                out += hour < 12 ? QStringLiteral("上午") : QStringLiteral("下午");
            break;
        case Kind::ElapsedHour:
            // Elapsed units count the whole magnitude, not a field within a day: 90 minutes show 1
            // under [h] and 90 under [m].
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

} // namespace DateRenderer

/*
 * Splits a reply into fields: SplitFields scans up to the first zero character, reading either a
 * quoted value through QuotedValue or a bare run ending at a blank or "|", and Parse keeps the
 * first four fields of a reply with at least five.
 */
#include "net/TContactReply.h"

namespace {

constexpr QChar kDelimiter = QLatin1Char('|');
constexpr QChar kQuote = QLatin1Char('"');

bool IsBlank(QChar c)
{
    // Code 0 needs no case here, as the scan already stops at the first zero character.
    return c.unicode() >= 1 && c.unicode() <= 32;
}

// Reads a quoted value starting at the quote at `*pos`; leaves `*pos` after its closing quote. A value
// without a closing quote runs to the end of the text.
QString QuotedValue(const QString& text, qsizetype end, qsizetype* pos)
{
    QString value;
    qsizetype p = *pos + 1;
    while (p < end) {
        if (text.at(p) == kQuote) {
            // A doubled quote stands for one quote and the value goes on: "a""b" reads as a"b.
            if (p + 1 < end && text.at(p + 1) == kQuote) {
                value += kQuote;
                p += 2;
                continue;
            }
            ++p;
            break;
        }
        value += text.at(p++);
    }
    *pos = p;
    return value;
}

} // namespace

QStringList TContactReply::SplitFields(const QString& text, int maxFields)
{
    QStringList fields;
    // The text ends at its first zero character.
    const qsizetype end = [&] {
        const qsizetype zero = text.indexOf(QChar(0));
        return zero < 0 ? text.size() : zero;
    }();
    auto skipBlanks = [&](qsizetype p) {
        while (p < end && IsBlank(text.at(p)))
            ++p;
        return p;
    };
    qsizetype p = skipBlanks(0);
    while (p < end && fields.size() < maxFields) {
        if (text.at(p) == kQuote) {
            fields.append(QuotedValue(text, end, &p));
        } else {
            const qsizetype start = p;
            while (p < end && !IsBlank(text.at(p)) && text.at(p) != kDelimiter)
                ++p;
            fields.append(text.mid(start, p - start));
        }
        p = skipBlanks(p);
        if (p < end && text.at(p) == kDelimiter) {
            // Only a "|" that is the text's last character adds an empty field, so "1|2|" gives
            // "1", "2", ""; an empty field inside, as in "a||b", comes from the loop reading an
            // empty bare run.
            if (p + 1 == end && fields.size() < maxFields)
                fields.append(QString());
            p = skipBlanks(p + 1);
        }
    }
    return fields;
}

std::optional<TContactReply> TContactReply::Parse(const QString& text)
{
    const QStringList fields = SplitFields(text);
    if (fields.size() <= 4)
        return std::nullopt;
    return TContactReply{fields[0], fields[1], fields[2], fields[3]};
}

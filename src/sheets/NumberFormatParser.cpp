/*
 * Turns a number format code into sections of tokens. Parse splits the code at top-level
 * semicolons, and ParseSection reads each part left to right into tokens, flagging the section as
 * date, number or conditional. In date sections it then rewrites the tokens: decimals after
 * seconds become sub-seconds, other placeholders become literal text, and 'm' runs in minute
 * position become minutes. Longer keywords are tested before single letters so that their
 * characters are not read as date letters.
 */
#include "sheets/NumberFormatParser.h"

#include <QStringList>

#include <algorithm>

namespace {

using Kind = TNumberFormat::Kind;
using Token = TNumberFormat::Token;
using Section = TNumberFormat::Section;

// Splits a format code into sections at ';' outside quotes, brackets and escapes.
QStringList SplitSections(const QString& code)
{
    QStringList parts;
    QString current;
    bool quoted = false;
    int bracket = 0;
    // Quoted text and backslash pairs are copied whole, so a ';' inside quotes or after '\' never
    // splits; bracket depth never drops below 0, so a stray ']' cannot unbalance later brackets.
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
    // The last part is always appended, so an empty code gives one empty section and "0;" gives
    // two.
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
    // Case-insensitive only because characters are lowered before the compare, so `letter` must be
    // lower case: "YyY" counts 3 for 'y'.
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
            // An unclosed quote takes the rest of the code as literal text.
            i = stop + 1;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('!')) {
            if (i + 1 < code.size())
                AddLiteral(s, code.mid(i + 1, 1));
            // '\' and '!' each escape the next character; a trailing one adds nothing.
            i += 2;
        } else if (c == QLatin1Char('_')) {
            AddLiteral(s, QStringLiteral(" "));
            // '_' leaves a space for the width of the following character, which is skipped.
            i += 2;
        } else if (c == QLatin1Char('*')) {
            i += 2; // fill character: nothing to fill in a text export
        } else if (c == QLatin1Char('[')) {
            const qsizetype end = code.indexOf(QLatin1Char(']'), i + 1);
            const qsizetype stop = end < 0 ? code.size() : end;
            const QString inner = code.mid(i + 1, stop - i - 1);
            const QString low = inner.toLower();
            i = stop + 1;
            // Only a run of one letter (h, m or s) makes an elapsed token, with the run length as
            // its width: "[mm]" gives ElapsedMinute of width 2, while "[hm]" matches none of the
            // branches below and is dropped.
            if (!low.isEmpty() && low.count(low[0]) == low.size() &&
                (low[0] == QLatin1Char('h') || low[0] == QLatin1Char('m') || low[0] == QLatin1Char('s'))) {
                const Kind k = low[0] == QLatin1Char('h')   ? Kind::ElapsedHour
                               : low[0] == QLatin1Char('m') ? Kind::ElapsedMinute
                                                            : Kind::ElapsedSecond;
                s.tokens.push_back({k, QString(), int(low.size())});
                s.isDate = true;
            } else if (inner.startsWith(QLatin1Char('$'))) {
                const qsizetype dash = inner.indexOf(QLatin1Char('-'));
                // Currency tag: the text after '$' up to the first '-', or to the end when there
                // is no '-'.
                AddLiteral(s, inner.mid(1, dash < 0 ? -1 : dash - 1));
            } else if (inner.startsWith(QLatin1Char('<')) || inner.startsWith(QLatin1Char('>')) ||
                       inner.startsWith(QLatin1Char('='))) {
                // A two-character operator is taken when '=' or '>' follows: "[>=100]" stores op
                // ">=" and operand 100, and "[<>0]" stores "<>".
                qsizetype opLen = 1;
                if (inner.size() > 1 && (inner[1] == QLatin1Char('=') || inner[1] == QLatin1Char('>')))
                    opLen = 2;
                s.hasCondition = true;
                s.op = inner.left(opLen);
                s.operand = inner.mid(opLen).trimmed().toDouble();
            }
            // colours, [DBNum..] and locale tags change nothing in the text
        } else if (code.mid(i, 7).compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) {
            // Without this match the letters of "General" would become literal text.
            s.tokens.push_back({Kind::General, QString(), 0});
            i += 7;
        } else if (c == QLatin1Char('@')) {
            s.tokens.push_back({Kind::Text, QString(), 0});
            ++i;
        } else if (code.mid(i, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) {
            // Checked before the single letters so that the 'm' of AM/PM is not read as a month;
            // both spellings store width 5.
            s.tokens.push_back({Kind::AmPm, QString(), 5});
            s.isDate = true;
            i += 5;
        } else if (code.mid(i, 5) == QStringLiteral("上午/下午")) {
            s.tokens.push_back({Kind::AmPm, QString(), 5});
            s.isDate = true;
            i += 5;
        } else if (code.mid(i, 3).compare(QLatin1String("A/P"), Qt::CaseInsensitive) == 0) {
            // The text is kept as typed so the renderer can show the letters in their own case.
            s.tokens.push_back({Kind::AmPm, code.mid(i, 3), 3});
            s.isDate = true;
            i += 3;
        } else if (lower == QLatin1Char('y') || lower == QLatin1Char('m') || lower == QLatin1Char('d') ||
                   lower == QLatin1Char('h') || lower == QLatin1Char('s') ||
                   (lower == QLatin1Char('a') && RunLength(code, i, QLatin1Char('a')) >= 3)) {
            // One token covers the whole run of a letter, with the run length as its width: "dddd"
            // is a Weekday of width 4 and "dd" is a Day. A single or double 'a' falls through to
            // literal text.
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
            // A '/' is a fraction bar only after a digit placeholder; before one it is literal
            // text.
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
            // "ss.00" yields a Second and then a SubSecond of width 2; a point after seconds with
            // no zeros gives width 0, which the renderer shows as nothing.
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
            // Scans back past literals to the nearest other token, so the 'mm' in "h:mm" becomes a
            // minute.
            for (size_t b = k; b-- > 0;) {
                const Kind pk = s.tokens[b].kind;
                if (pk == Kind::Literal)
                    continue;
                minute = pk == Kind::Hour || pk == Kind::ElapsedHour;
                break;
            }
            // Runs only when the look back found no hour, and scans forward the same way: "mm:ss"
            // is minutes while "yy-mm" stays a month. Runs of three or more 'm' always stay
            // months.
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

} // namespace

std::vector<TNumberFormat::Section> NumberFormatParser::Parse(const QString& code)
{
    std::vector<Section> sections;
    for (const QString& part : SplitSections(code))
        sections.push_back(ParseSection(part));
    return sections;
}

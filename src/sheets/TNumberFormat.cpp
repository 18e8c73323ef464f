/*
 * Compiles a format code into sections once, then formats each number by picking a section and
 * handing it to the path for its kind. An empty or "General" code becomes the general form.
 * Otherwise the parser's sections are kept, minus a fourth one. Append() falls back to general
 * form when there are no sections and for NaN or infinity. Choose() picks a section by condition
 * or by sign, and date, literal or text, and numeric sections are each rendered their own way.
 */
#include "sheets/TNumberFormat.h"

#include "sheets/DateRenderer.h"
#include "sheets/NumberFormatParser.h"
#include "sheets/NumberRenderer.h"

#include <cmath>

namespace {

using Kind = TNumberFormat::Kind;
using Token = TNumberFormat::Token;
using Section = TNumberFormat::Section;

// Any operator other than the five listed is taken as equality, so "=" compares v == operand.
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

void TNumberFormat::AppendGeneral(double value, QString& out)
{
    NumberRenderer::AppendGeneral(value, out);
}

bool TNumberFormat::AppendGeneralDecimal(const char* text, size_t size, QString& out)
{
    return NumberRenderer::AppendGeneralDecimal(text, size, out);
}

QString TNumberFormat::General(double value)
{
    QString out;
    AppendGeneral(value, out);
    return out;
}

// Ids not listed, such as 5 to 8 or 23 to 26, give an empty code; several ids share one code.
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

TNumberFormat::TNumberFormat(const QString& code)
{
    const QString trimmed = code.trimmed();
    // Only the trimmed code is tested for General; the parser gets the code as written.
    if (trimmed.isEmpty() || trimmed.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) {
        general_ = true;
        return;
    }
    sections_ = NumberFormatParser::Parse(code);
    // A text-only fourth section applies to text cells, never to numbers.
    if (sections_.size() == 4)
        sections_.pop_back();
}

bool TNumberFormat::IsDate() const
{
    // Only the first section decides, so a date in a later section does not make the format a
    // date.
    return !general_ && !sections_.empty() && sections_.front().isDate;
}

// Needs at least one section, which Append() ensures before calling. With any condition present,
// the first section whose condition holds wins and keeps its own signs; otherwise the first
// unconditional section, or else the last section, shows a negative value with an automatic minus.
const Section& TNumberFormat::Choose(double value, bool& autoMinus) const
{
    autoMinus = false;
    bool anyCondition = false;
    for (const Section& s : sections_)
        anyCondition = anyCondition || s.hasCondition;
    if (anyCondition) {
        for (const Section& s : sections_)
            if (s.hasCondition && ConditionHolds(s, value))
                return s;
        for (const Section& s : sections_)
            if (!s.hasCondition) {
                autoMinus = value < 0;
                return s;
            }
        autoMinus = value < 0;
        return sections_.back();
    }
    // Without conditions, one section serves every value, and positives use the first. Zero uses
    // the first when there are fewer than three sections, so "0;(0)" shows 0 for zero, and only
    // the first section gets the automatic minus.
    if (sections_.size() == 1 || (value > 0) || (value == 0 && sections_.size() < 3)) {
        autoMinus = value < 0;
        return sections_[0];
    }
    // A negative value in the second section carries no automatic minus: "0;(0)" turns -5 into
    // "(5)", because the section's own text supplies the sign.
    if (value < 0)
        return sections_[1];
    return sections_[2];
}

void TNumberFormat::Append(double value, bool date1904, QString& out) const
{
    // NaN, infinities and codes with no sections never reach Choose(), which would have nothing to
    // pick.
    if (general_ || sections_.empty() || std::isnan(value) || std::isinf(value)) {
        AppendGeneral(value, out);
        return;
    }
    bool minus = false;
    const Section& s = Choose(value, minus);
    if (s.isDate) {
        DateRenderer::AppendDate(s, value, date1904, out);
        return;
    }
    if (!s.isNumber || s.hasFraction) {
        // Literal-only section (e.g. "-" for zero), General inside a section, or text placeholder.
        const double shown = &s == &sections_[0] ? value : std::fabs(value);
        for (const Token& t : s.tokens) {
            if (t.kind == Kind::Literal)
                out += t.text;
            else if (t.kind == Kind::General || t.kind == Kind::Text || s.hasFraction)
                AppendGeneral(s.hasFraction ? value : shown, out);
            // A fraction section stops after its first token.
            if (s.hasFraction)
                break;
        }
        return;
    }
    // The renderer gets the magnitude; the sign comes only from `minus`, which is set when
    // Choose() decided on an automatic minus.
    NumberRenderer::AppendNumber(s, std::fabs(value), minus, out);
}

QString TNumberFormat::Format(double value, bool date1904) const
{
    QString out;
    Append(value, date1904, out);
    return out;
}

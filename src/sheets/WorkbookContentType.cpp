/*
 * Reads and rewrites the content type of a workbook part in a package's content types part. The
 * table of kinds pairs each file suffix with its workbook content type and whether it carries
 * macros. ForCopy looks up the current type and the wanted suffix in that table, and Of finds the
 * current type with a scanner. Retyped edits the matching Override tag in the text, so everything
 * else stays as written.
 */
#include "sheets/WorkbookContentType.h"

#include "base/TXmlScanner.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <array>
#include <cstring>

namespace {

struct TKind {
    const char* suffix;
    const char* type;
    bool macros;
};

const std::array<TKind, 4> kKinds{{
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml", false},
    {"xltx", "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml", false},
    {"xlsm", "application/vnd.ms-excel.sheet.macroEnabled.main+xml", true},
    {"xltm", "application/vnd.ms-excel.template.macroEnabled.main+xml", true},
}};

const TKind* KindOfType(const QString& type)
{
    for (const TKind& kind : kKinds)
        if (type.compare(QLatin1String(kind.type), Qt::CaseInsensitive) == 0)
            return &kind;
    return nullptr;
}

const TKind* KindOfSuffix(const QString& suffix)
{
    for (const TKind& kind : kKinds)
        if (suffix.compare(QLatin1String(kind.suffix), Qt::CaseInsensitive) == 0)
            return &kind;
    return nullptr;
}

// The Override that names one part.
class TOverrideScanner : public TXmlScanner {
public:
    // PartName values start with '/', while `part` comes without it, so the slash is added here
    // for the case-insensitive comparison.
    explicit TOverrideScanner(const QString& part) : part_(QLatin1Char('/') + part) {}
    QString Type() const { return type_; }

protected:
    void OnStart(const char* name, const char** attrs) override
    {
        const char* partName = Attr(attrs, "PartName");
        const char* type = Attr(attrs, "ContentType");
        // Every matching Override overwrites type_, so the last one in the part wins.
        if (Is(name, "Override") && partName && type &&
            QString::fromUtf8(partName).compare(part_, Qt::CaseInsensitive) == 0)
            type_ = QString::fromUtf8(type);
    }
    void OnEnd(const char*) override {}

private:
    QString part_;
    QString type_;
};

} // namespace

namespace WorkbookContentType {

QString Of(const QByteArray& contentTypes, const QString& part)
{
    TOverrideScanner scanner(part);
    // A content types part that fails to parse gives an empty type, as does one with no Override
    // for the part.
    return scanner.Feed(contentTypes.constData(), size_t(contentTypes.size()), true) ? scanner.Type()
                                                                                     : QString();
}

QString ForCopy(const QString& current, const QString& suffix, const QString& name, QString& error)
{
    const TKind* now = KindOfType(current);
    const TKind* wanted = KindOfSuffix(suffix);
    // Example: the xlsx type with suffix "xltx" returns the template type. With an empty suffix,
    // KindOfSuffix gives nullptr and current comes back unchanged.
    if (!now || !wanted || now == wanted)
        return current; // a kind this program does not tell apart is copied as it is
    // Example: a workbook with the xlsm type, copied under suffix "xlsx", is refused, and the
    // message suggests .xlsm.
    if (now->macros && !wanted->macros) {
        error = QCoreApplication::translate("WorkbookContentType",
                                            "%1 holds macros, which a .%2 file cannot carry; save the copy "
                                            "as .%3 instead")
                    .arg(name, QLatin1String(wanted->suffix), QLatin1String(now->suffix));
        return QString();
    }
    return QLatin1String(wanted->type);
}

QByteArray Retyped(const QByteArray& contentTypes, const QString& part, const QString& type)
{
    QString text = QString::fromUtf8(contentTypes);
    static const QRegularExpression kOverride(QStringLiteral("<(\\w+:)?Override\\b[^>]*>"));
    static const QRegularExpression kPartName(QStringLiteral("\\bPartName\\s*=\\s*([\"'])([^\"']*)\\1"));
    static const QRegularExpression kType(QStringLiteral("(\\bContentType\\s*=\\s*)([\"'])[^\"']*\\2"));
    // Each pass puts the whole Override tag back, edited or not, and resumes right after its new
    // length. A type longer or shorter than the old one therefore shifts nothing that is still to
    // be searched.
    for (qsizetype at = 0;;) {
        const QRegularExpressionMatch element = kOverride.match(text, at);
        if (!element.hasMatch())
            break;
        QString tag = element.captured(0);
        const QRegularExpressionMatch partName = kPartName.match(tag);
        if (partName.hasMatch() &&
            partName.captured(2).compare(QLatin1Char('/') + part, Qt::CaseInsensitive) == 0)
            tag.replace(kType, QStringLiteral("\\1\\2") + type + QStringLiteral("\\2"));
        text.replace(element.capturedStart(0), element.capturedLength(0), tag);
        at = element.capturedStart(0) + tag.size();
    }
    return text.toUtf8();
}

} // namespace WorkbookContentType

/*
 * Builds the site's HTML pages and the single-line text fields written to its logs, and reads one
 * field out of a posted form body. Both feedback pages pass their bodies through SitePage,
 * escaping client text with toHtmlEscaped first, since SitePage inserts its body as it is.
 * EscapeLine works on UTF-16 characters and keeps readable text readable, while LogField works on
 * bytes and escapes everything outside printable ASCII. FormValue decodes an urlencoded body by
 * hand, without a form parser.
 */
#include "TSiteText.h"

#include "TSiteServer.h"

#include <QList>

#include <cstdio>

std::string SitePage(const QString& title, const QString& body)
{
    // The two-argument arg fills %1 and %2 in one pass, so a title holding "%2" is not replaced by
    // the body, as chained arg calls would do; the title is escaped and appears twice, but the
    // body is inserted as given.
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title></head>\n"
                          "<body>\n<h1>%1</h1>\n%2\n</body></html>\n")
        .arg(title.toHtmlEscaped(), body)
        .toStdString();
}

QString FeedbackFormPage(const QString& u, const QString& text)
{
    // The textarea's maxlength is MaxFeedbackChars so the browser holds the text to the limit, and
    // the form posts back to the Opinion action with u in its query string.
    return QString::fromStdString(
        SitePage(QStringLiteral("优化建议"),
                 QStringLiteral(
                     "<form method=\"post\" action=\"http.aspx?action=Opinion&amp;u=%1\">\n"
                     "<p><textarea name=\"text\" rows=\"8\" cols=\"60\" maxlength=\"%2\">%3</textarea></p>\n"
                     "<p><button type=\"submit\">提交</button></p>\n</form>")
                     .arg(u.toHtmlEscaped())
                     .arg(TSiteServer::MaxFeedbackChars)
                     .arg(text.toHtmlEscaped())));
}

QString FeedbackTooLongPage(const QString& text, int count, const QString& u)
{
    const QString limit = QString::number(TSiteServer::MaxFeedbackChars);
    // count < 0 means the text could not be read at all, so only the limit is named; otherwise
    // both numbers are shown, e.g. 4500 against 4000.
    QString body =
        count < 0 ? QStringLiteral("<p>您提交的建议太长，未能保存。建议最多 %1 个字，请删减后再提交。</p>")
                        .arg(limit)
                  : QStringLiteral("<p>您提交的建议有 %1 个字，超过了 %2 个字的上限，未能保存。"
                                   "请删减后再提交，原文保留在下面。</p>")
                        .arg(count)
                        .arg(limit);
    // Without a link parameter there is nothing to post back to, so only the notice is shown;
    // unlike FeedbackFormPage, this textarea sets no maxlength.
    if (!u.isEmpty()) {
        body += QStringLiteral("\n<form method=\"post\" action=\"http.aspx?action=Opinion&amp;u=%1\">\n"
                               "<p><textarea name=\"text\" rows=\"8\" cols=\"60\">%2</textarea></p>\n"
                               "<p><button type=\"submit\">提交</button></p>\n</form>")
                    .arg(u.toHtmlEscaped(), text.toHtmlEscaped());
    }
    return QString::fromStdString(SitePage(QStringLiteral("建议太长"), body));
}

std::string EscapeLine(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // The loop steps through UTF-16 units, so both halves of a surrogate pair fall outside every
    // escaped range and are copied unchanged.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The backslash is doubled first, so a literal backslash followed by t in the text becomes
        // \\t and cannot be read back as an escaped tab.
        if (u == '\\')
            out += QStringLiteral("\\\\");
        else if (u == '\t')
            out += QStringLiteral("\\t");
        else if (u == '\n')
            out += QStringLiteral("\\n");
        else if (u == '\r')
            out += QStringLiteral("\\r");
        else if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            out += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
        else if (u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out.toStdString();
}

std::string LogField(const std::string& text)
{
    std::string out;
    // Only the first 300 bytes are kept, and the cut can fall inside a UTF-8 sequence; since every
    // byte from 0x80 up is escaped, no broken character reaches the log, and the output can grow
    // to 1200 characters.
    for (const char c : text.substr(0, 300)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            char escaped[5];
            // Five bytes hold the four characters of \xNN and the terminator.
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    // The trailing "..." shows that the source was longer than 300 bytes.
    return text.size() > 300 ? out + "..." : out;
}

QString FormValue(const QByteArray& body, const QByteArray& key)
{
    // Pairs are tried in order, and the first one whose decoded name equals key wins, so later
    // duplicates are ignored; a pair without '=' has the whole pair as its name and an empty
    // value.
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        QByteArray name = pair.left(equals < 0 ? pair.size() : equals);
        // '+' is turned into a blank before percent-decoding, so an encoded %2B stays a plus:
        // "text=a+b%2Bc" gives "a b+c".
        name.replace('+', ' ');
        if (QByteArray::fromPercentEncoding(name) != key)
            continue;
        QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        value.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
    }
    return QString();
}

#include "sheets/TXmlWellFormed.h"

#include <QChar>
#include <QCoreApplication>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* const kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

bool AsciiNameStart(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

bool AsciiNameChar(unsigned char c)
{
    return AsciiNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The character from U+0080 up that starts at `p`, and `p` moved past it; 0 for bytes that are no
// UTF-8 (which the character check refuses anyway).
char32_t WideChar(const unsigned char*& p)
{
    const int length = *p >= 0xF0 ? 4 : *p >= 0xE0 ? 3 : *p >= 0xC0 ? 2 : 0;
    if (length == 0)
        return 0;
    char32_t c = *p++ & (0x7F >> length);
    for (int i = 1; i < length; ++i, ++p) {
        if ((*p & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (*p & 0x3F);
    }
    return c;
}

// Names of other scripts, as strict readers take them: letters start a name; digits, combining marks
// and modifiers may follow. Other characters (a byte-order mark, spaces, symbols) are no part of one.
bool WideNameChar(char32_t c, bool start)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Lowercase:
    case QChar::Letter_Uppercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Other:
    case QChar::Number_Letter:
        return true;
    case QChar::Letter_Modifier:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
        return !start;
    default:
        return c == 0xB7 && !start;
    }
}

bool IsName(const char* name)
{
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    for (bool start = true; *p; start = false) {
        if (*p < 0x80) {
            if (!(start ? AsciiNameStart(*p) : AsciiNameChar(*p)))
                return false;
            ++p;
        } else if (!WideNameChar(WideChar(p), start)) {
            return false;
        }
    }
    return *name != '\0';
}

// The first attribute name given twice, or nullptr. Tags of a sheet carry a handful of attributes,
// compared pair by pair without allocating; a tag of many is sorted.
const char* Repeated(const char** attrs)
{
    size_t count = 0;
    for (const char** a = attrs; *a; a += 2)
        ++count;
    if (count <= 16) {
        for (size_t i = 1; i < count; ++i)
            for (size_t j = 0; j < i; ++j)
                if (std::strcmp(attrs[2 * i], attrs[2 * j]) == 0)
                    return attrs[2 * i];
        return nullptr;
    }
    std::vector<const char*> names;
    names.reserve(count);
    for (const char** a = attrs; *a; a += 2)
        names.push_back(*a);
    const auto less = [](const char* x, const char* y) { return std::strcmp(x, y) < 0; };
    std::sort(names.begin(), names.end(), less);
    const auto same = [](const char* x, const char* y) { return std::strcmp(x, y) == 0; };
    const auto twice = std::adjacent_find(names.begin(), names.end(), same);
    return twice == names.end() ? nullptr : *twice;
}

bool StartsWith(const char* text, const char* head)
{
    return std::strncmp(text, head, std::strlen(head)) == 0;
}

// A declaration XML namespaces allow: "xmlns:p" binds a prefix p other than "xmlns" to a URI ("xml"
// only to its own namespace, which no other prefix takes); plain "xmlns" may also be empty, undoing
// the default.
bool NamespaceSound(const char* attr, const char* value)
{
    const bool plain = std::strcmp(attr, "xmlns") == 0;
    const char* prefix = plain ? "" : attr + 6;
    if (!plain && (!*prefix || !*value || std::strcmp(prefix, "xmlns") == 0 || std::strchr(prefix, ':')))
        return false;
    if ((std::strcmp(prefix, "xml") == 0) != (std::strcmp(value, kXmlNamespace) == 0) ||
        std::strcmp(value, "http://www.w3.org/2000/xmlns/") == 0)
        return false;
    // No blanks, control characters or characters that a URI never holds as they are.
    for (const char* p = value; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || c == 0x7F || std::strchr("\"<>\\^`{|}", c))
            return false;
    }
    return true;
}

} // namespace

bool TXmlWellFormed::Check(const char* data, size_t size, bool last)
{
    if (!characters_.Feed(data, size) || (last && !characters_.Finish()))
        return false;
    return Feed(data, size, last);
}

QString TXmlWellFormed::Fault() const
{
    return characters_.ErrorText().isEmpty() ? ErrorText() : characters_.ErrorText();
}

const char* TXmlWellFormed::TagFault(const char* name, const char** attrs, const char*& which)
{
    which = name;
    if (!IsName(name))
        return QT_TRANSLATE_NOOP("TXmlWellFormed", "not an element name");
    for (const char** a = attrs; *a; a += 2)
        if (!IsName(*a)) {
            which = *a;
            return QT_TRANSLATE_NOOP("TXmlWellFormed", "not an attribute name");
        }
    if (attrs[0] && attrs[2])
        if (const char* twice = Repeated(attrs)) {
            which = twice;
            return QT_TRANSLATE_NOOP("TXmlWellFormed", "an attribute given twice");
        }
    return nullptr;
}

bool TXmlWellFormed::PlainTag(const char* name, const char** attrs)
{
    const auto plain = [](const char* text) {
        const auto* p = reinterpret_cast<const unsigned char*>(text);
        if (*p == ':' || !AsciiNameStart(*p))
            return false;
        for (++p; *p; ++p)
            if (*p == ':' || !AsciiNameChar(*p))
                return false;
        return true;
    };
    if (!plain(name))
        return false;
    for (const char** a = attrs; *a; a += 2)
        if (!plain(*a) || std::strncmp(*a, "xmlns", 5) == 0)
            return false;
    return !attrs[0] || !attrs[2] || !Repeated(attrs);
}

bool TXmlWellFormed::TextSound(const char* text, size_t size)
{
    // "]]>" ends a CDATA section and may not stand in text as it is.
    if (std::memchr(text, '>', size) && std::string_view(text, size).find("]]>") != std::string_view::npos)
        return false;
    if (!std::memchr(text, '&', size))
        return true; // the character check and the scanner have seen to the rest
    TXmlWellFormed check;
    return check.Check("<t>", 3, false) && check.Check(text, size, false) && check.Check("</t>", 4, true);
}

const char* TXmlWellFormed::SpecialFault(const char* raw, size_t size)
{
    const std::string_view markup(raw, size);
    if (markup.substr(0, 4) == "<!--") {
        // A comment may not hold "--", nor end in "-" before its "-->".
        const std::string_view body = markup.substr(4, size >= 7 ? size - 7 : 0);
        if (body.find("--") != std::string_view::npos || (!body.empty() && body.back() == '-'))
            return QT_TRANSLATE_NOOP("TXmlWellFormed", "two hyphens inside a comment");
        return nullptr;
    }
    if (markup.substr(0, 2) != "<?")
        return nullptr;
    size_t end = 2;
    while (end < size && markup[end] != '?' && !std::isspace(static_cast<unsigned char>(markup[end])))
        ++end;
    const std::string target(markup.substr(2, end - 2));
    if (!IsName(target.c_str()) || target.find(':') != std::string::npos)
        return QT_TRANSLATE_NOOP("TXmlWellFormed", "a processing instruction without a proper name");
    // "xml" in any other case is reserved; the declaration itself the scanner has checked.
    if (target != "xml" && target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
        (target[2] | 0x20) == 'l')
        return QT_TRANSLATE_NOOP("TXmlWellFormed", "a processing instruction named xml");
    return nullptr;
}

const char* TXmlWellFormed::NamespaceFault(const char* name, const char** attrs,
                                           const std::vector<std::string>& prefixes, const char*& which)
{
    // A name holds at most one colon, with a prefix before it and a local part after it; the prefix
    // "xmlns" only declares, and any other prefix must be declared by the tag or one around it.
    const auto bound = [&](const char* prefix, size_t size) {
        const std::string_view wanted(prefix, size);
        if (wanted == "xml" || std::find(prefixes.begin(), prefixes.end(), wanted) != prefixes.end())
            return true;
        for (const char** a = attrs; *a; a += 2)
            if (StartsWith(*a, "xmlns:") && wanted == *a + 6)
                return true;
        return false;
    };
    const auto fault = [&bound](const char* n) -> const char* {
        const char* colon = std::strchr(n, ':');
        if (!colon)
            return nullptr;
        if (colon == n || !colon[1] || std::strchr(colon + 1, ':'))
            return QT_TRANSLATE_NOOP("TXmlWellFormed", "a name with a misplaced colon");
        return bound(n, size_t(colon - n))
                   ? nullptr
                   : QT_TRANSLATE_NOOP("TXmlWellFormed", "a prefix bound to no namespace");
    };
    which = name;
    if (StartsWith(name, "xmlns:"))
        return QT_TRANSLATE_NOOP("TXmlWellFormed", "a prefix bound to no namespace");
    if (const char* what = fault(name))
        return what;
    for (const char** a = attrs; *a; a += 2) {
        which = *a;
        if (StartsWith(*a, "xmlns:") || std::strcmp(*a, "xmlns") == 0) {
            if (!NamespaceSound(*a, a[1]))
                return QT_TRANSLATE_NOOP("TXmlWellFormed", "a namespace declaration that XML does not allow");
        } else if (const char* what = fault(*a)) {
            return what;
        }
    }
    return nullptr;
}

void TXmlWellFormed::OnStart(const char* name, const char** attrs)
{
    started_ = true;
    size_t count = 0;
    for (const char** a = attrs; *a; a += 2)
        if (StartsWith(*a, "xmlns:")) {
            prefixes_.emplace_back(*a + 6);
            ++count;
        }
    declared_.push_back(count);
    if (declared_.size() == 1) {
        // Nothing lies around the root: its namespace is declared on it or nowhere.
        const char* colon = std::strchr(name, ':');
        const std::string declaration =
            colon ? "xmlns:" + std::string(name, size_t(colon - name)) : std::string("xmlns");
        const char* uri = Attr(attrs, declaration.c_str());
        rootNamespace_ = uri ? uri : "";
    }
    const char* which = nullptr;
    const char* what = TagFault(name, attrs, which);
    if (!what)
        what = NamespaceFault(name, attrs, prefixes_, which);
    if (what)
        Stop(QCoreApplication::translate("TXmlWellFormed", "%1 in the tag that starts at byte %2: %3")
                 .arg(QCoreApplication::translate("TXmlWellFormed", what))
                 .arg(CurrentOffset())
                 .arg(QString::fromUtf8(which)));
}

void TXmlWellFormed::OnEnd(const char*)
{
    if (declared_.empty())
        return;
    prefixes_.resize(prefixes_.size() - declared_.back());
    declared_.pop_back();
}

void TXmlWellFormed::OnText(const char*, int)
{
    // Its references the scanner has decoded; "]]>" ends a CDATA section and may not stand in text.
    const std::string_view raw(CurrentData(), CurrentSize());
    if (!raw.empty() && raw[0] != '<' && raw.find("]]>") != std::string_view::npos)
        Stop(QCoreApplication::translate("TXmlWellFormed", "%1 at byte %2")
                 .arg(QCoreApplication::translate("TXmlWellFormed", "\"]]>\" in text"))
                 .arg(CurrentOffset()));
}

void TXmlWellFormed::OnDefault(const char* raw, size_t size)
{
    // The declaration stands first or not at all: not even blanks may come before it.
    const char* what = SpecialFault(raw, size);
    if (!what && started_ && size > 5 && std::memcmp(raw, "<?xml", 5) == 0 &&
        (std::isspace(static_cast<unsigned char>(raw[5])) || raw[5] == '?'))
        what = QT_TRANSLATE_NOOP("TXmlWellFormed", "an XML declaration that does not start the part");
    started_ = true;
    if (what)
        Stop(QCoreApplication::translate("TXmlWellFormed", "%1 at byte %2")
                 .arg(QCoreApplication::translate("TXmlWellFormed", what))
                 .arg(CurrentOffset()));
}

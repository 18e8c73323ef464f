#include "sheets/TXmlWellFormed.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Bytes from 0x80 up belong to characters that the character check has already vetted; names of other
// scripts are made of them.
bool NameStart(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool NameChar(unsigned char c)
{
    return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool IsName(const char* name)
{
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    if (!NameStart(*p))
        return false;
    while (*++p)
        if (!NameChar(*p))
            return false;
    return true;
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

bool TXmlWellFormed::TextSound(const char* text, size_t size)
{
    if (!std::memchr(text, '&', size))
        return true; // the character check and the scanner have seen to the rest
    TXmlWellFormed check;
    return check.Check("<t>", 3, false) && check.Check(text, size, false) && check.Check("</t>", 4, true);
}

void TXmlWellFormed::OnStart(const char* name, const char** attrs)
{
    const char* which = nullptr;
    if (const char* what = TagFault(name, attrs, which))
        Stop(QCoreApplication::translate("TXmlWellFormed", "%1 in the tag that starts at byte %2: %3")
                 .arg(QCoreApplication::translate("TXmlWellFormed", what))
                 .arg(CurrentOffset())
                 .arg(QString::fromUtf8(which)));
}

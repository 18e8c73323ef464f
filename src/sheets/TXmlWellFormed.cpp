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

// The first attribute name given twice, or nullptr.
const char* Repeated(const char** attrs)
{
    std::vector<const char*> names;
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

void TXmlWellFormed::OnStart(const char* name, const char** attrs)
{
    const auto fail = [this](const char* what, const char* which) {
        Stop(QCoreApplication::translate("TXmlWellFormed", "%1 in the tag that starts at byte %2: %3")
                 .arg(QCoreApplication::translate("TXmlWellFormed", what))
                 .arg(CurrentOffset())
                 .arg(QString::fromUtf8(which)));
    };
    if (!IsName(name))
        return fail(QT_TRANSLATE_NOOP("TXmlWellFormed", "not an element name"), name);
    for (const char** a = attrs; *a; a += 2)
        if (!IsName(*a))
            return fail(QT_TRANSLATE_NOOP("TXmlWellFormed", "not an attribute name"), *a);
    if (attrs[0] && attrs[2])
        if (const char* twice = Repeated(attrs))
            fail(QT_TRANSLATE_NOOP("TXmlWellFormed", "an attribute given twice"), twice);
}

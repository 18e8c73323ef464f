#include "sheets/TXmlCharCheck.h"

#include <QCoreApplication>

#include <cstring>

namespace {

// True when one of the eight bytes is below 0x20 or at 0x80 and above.
bool AnyNotPlain(uint64_t word)
{
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    return ((word - kOnes * 0x20) | word) & kHigh;
}

} // namespace

bool TXmlCharCheck::Fail(const char* what, uint64_t at)
{
    failed = true;
    sError = QCoreApplication::translate("TXmlCharCheck", "%1 at byte %2")
                 .arg(QCoreApplication::translate("TXmlCharCheck", what))
                 .arg(at);
    return false;
}

bool TXmlCharCheck::Feed(const char* data, size_t size)
{
    if (failed)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    while (i < size) {
        if (remaining == 0) {
            while (i + 8 <= size) {
                uint64_t word;
                std::memcpy(&word, bytes + i, 8);
                if (AnyNotPlain(word))
                    break;
                i += 8;
            }
            if (i == size)
                break;
        }
        const unsigned char b = bytes[i];
        if (remaining > 0) {
            if ((b & 0xC0) != 0x80)
                return Fail(QT_TRANSLATE_NOOP("TXmlCharCheck", "the text is not UTF-8"), offset + i);
            code = (code << 6) | (b & 0x3F);
            if (--remaining == 0) {
                if (code < lowest)
                    return Fail(
                        QT_TRANSLATE_NOOP("TXmlCharCheck", "the text is not UTF-8 (an overlong form)"),
                        offset + i);
                if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF || code == 0xFFFE || code == 0xFFFF)
                    return Fail(QT_TRANSLATE_NOOP("TXmlCharCheck", "a character that XML does not allow"),
                                offset + i);
            }
        } else if (b < 0x80) {
            if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
                return Fail(b == 0 ? QT_TRANSLATE_NOOP("TXmlCharCheck", "a zero byte")
                                   : QT_TRANSLATE_NOOP("TXmlCharCheck",
                                                       "a control character that XML does not allow"),
                            offset + i);
        } else if ((b & 0xE0) == 0xC0) {
            code = b & 0x1F, remaining = 1, lowest = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            code = b & 0x0F, remaining = 2, lowest = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            code = b & 0x07, remaining = 3, lowest = 0x10000;
        } else {
            return Fail(QT_TRANSLATE_NOOP("TXmlCharCheck", "the text is not UTF-8"), offset + i);
        }
        ++i;
    }
    offset += size;
    return true;
}

bool TXmlCharCheck::Finish()
{
    if (!failed && remaining > 0)
        return Fail(QT_TRANSLATE_NOOP("TXmlCharCheck", "the text is not UTF-8 (it ends inside a character)"),
                    offset);
    return !failed;
}

/*
 * Validates a part as it arrives in pieces of any size. Each Feed keeps a partly read character in
 * code_, lowest_ and remaining_, so a sequence split across pieces is still checked whole, and
 * offset_ turns a position within a piece into a byte position in the part. Fail records the first
 * problem and makes every later Feed return false. Finish must follow the last piece so that a
 * part ending inside a character is refused.
 */
#include "sheets/TXmlCharCheck.h"

#include <QCoreApplication>

#include <cstring>

namespace {

// True when one of the eight bytes is below 0x20 or at 0x80 and above.
bool AnyNotPlain(uint64_t word)
{
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    // Subtracting 0x20 from each byte sets its high bit only when the byte was below 0x20 (0x1F
    // becomes 0xFF, while 0x41 becomes 0x21), and OR-ing in the word itself catches bytes at 0x80
    // and up. A borrow may also mark a later byte, which only sends the loop to the byte path
    // sooner.
    return ((word - kOnes * 0x20) | word) & kHigh;
}

} // namespace

bool TXmlCharCheck::Fail(const char* what, uint64_t at)
{
    failed_ = true;
    error_ = QCoreApplication::translate("TXmlCharCheck", "%1 at byte %2")
                 .arg(QCoreApplication::translate("TXmlCharCheck", what))
                 .arg(at);
    return false;
}

bool TXmlCharCheck::Feed(const char* data, size_t size)
{
    if (failed_)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    while (i < size) {
        if (remaining_ == 0) {
            // The eight-byte skip runs only between characters. Tab, line feed and carriage return
            // also leave it, because they are below 0x20.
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
        if (remaining_ > 0) {
            if ((b & 0xC0) != 0x80)
                return Fail(QT_TRANSLATE_NOOP("TXmlCharCheck", "the text is not UTF-8"), offset_ + i);
            code_ = (code_ << 6) | (b & 0x3F);
            if (--remaining_ == 0) {
                // The least value for each length refuses overlong forms: C0 80 decodes to 0,
                // which is below 0x80.
                if (code_ < lowest_)
                    return Fail(
                        QT_TRANSLATE_NOOP("TXmlCharCheck", "the text is not UTF-8 (an overlong form)"),
                        offset_ + i);
                if ((code_ >= 0xD800 && code_ <= 0xDFFF) || code_ > 0x10FFFF || code_ == 0xFFFE ||
                    code_ == 0xFFFF)
                    return Fail(QT_TRANSLATE_NOOP("TXmlCharCheck", "a character that XML does not allow"),
                                offset_ + i);
            }
        } else if (b < 0x80) {
            if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
                return Fail(b == 0 ? QT_TRANSLATE_NOOP("TXmlCharCheck", "a zero byte")
                                   : QT_TRANSLATE_NOOP("TXmlCharCheck",
                                                       "a control character that XML does not allow"),
                            offset_ + i);
        } else if ((b & 0xE0) == 0xC0) {
            code_ = b & 0x1F, remaining_ = 1, lowest_ = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            code_ = b & 0x0F, remaining_ = 2, lowest_ = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            code_ = b & 0x07, remaining_ = 3, lowest_ = 0x10000;
        } else {
            return Fail(QT_TRANSLATE_NOOP("TXmlCharCheck", "the text is not UTF-8"), offset_ + i);
        }
        ++i;
    }
    offset_ += size;
    return true;
}

bool TXmlCharCheck::Finish()
{
    if (!failed_ && remaining_ > 0)
        return Fail(QT_TRANSLATE_NOOP("TXmlCharCheck", "the text is not UTF-8 (it ends inside a character)"),
                    offset_);
    return !failed_;
}

#pragma once

// Checks, while a part streams by, that its bytes are characters an XML document may hold: well-formed
// UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF) and no control characters but tab,
// line feed and carriage return. Other programs refuse a workbook whose parts break this, so a copy
// must never be written from one. Runs of plain ASCII go eight bytes at a time.

#include <QString>

#include <cstddef>
#include <cstdint>

class TXmlCharCheck {
public:
    // The next piece; pieces may end in the middle of a character. False from the first bad byte on.
    bool Feed(const char* data, size_t size);
    // After the last piece: false when it ended inside a character.
    bool Finish();
    // What is wrong and where, for a message.
    QString ErrorText() const { return error_; }

private:
    bool Fail(const char* what, uint64_t at);

    uint32_t code_ = 0;   // the character being decoded
    uint32_t lowest_ = 0; // the least value its length may encode
    int remaining_ = 0;   // continuation bytes still expected
    uint64_t offset_ = 0; // bytes seen before the current piece
    bool failed_ = false;
    QString error_;
};

/*
 * Builds the three kinds of frame the reader writes to its output. One helper writes each frame's
 * type byte, then its payload length as 4 little-endian bytes, then the payload.
 */
#include "sheets/XlsRowFrames.h"

#include <QtEndian>

namespace XlsRowFrames {

namespace {

QByteArray Frame(char type, const char* payload, uint32_t size)
{
    QByteArray frame;
    frame.reserve(kHeaderBytes + qsizetype(size));
    frame.append(type);
    const uint32_t length = qToLittleEndian(size);
    frame.append(reinterpret_cast<const char*>(&length), sizeof length);
    frame.append(payload, qsizetype(size));
    return frame;
}

} // namespace

QByteArray CountFrame(uint32_t sheets)
{
    const uint32_t count = qToLittleEndian(sheets);
    return Frame(kCount, reinterpret_cast<const char*>(&count), sizeof count);
}

QByteArray RowFrame(const QString& row)
{
    // QString holds UTF-16 in the machine's order; the form is little-endian, as every target is.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    // The length counts bytes, not characters: the row "ab" has two UTF-16 units, so its length is
    // 4.
    return Frame(kRow, reinterpret_cast<const char*>(row.utf16()), uint32_t(row.size()) * 2);
}

QByteArray EndFrame(Outcome outcome)
{
    const char code = char(outcome);
    // EndFrame(Outcome::Protected) gives 'E', 01 00 00 00, 02, six bytes in all.
    return Frame(kEnd, &code, 1);
}

} // namespace XlsRowFrames

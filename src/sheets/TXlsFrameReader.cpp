/*
 * Parses the child's output as frames, each a type byte and a little-endian 32-bit length followed
 * by that many payload bytes. Feed buffers a partial frame and hands each whole one to Take, which
 * dispatches on the type; any handler that returns false breaks the reader for good. The Asked
 * mode decides which frames are allowed, and the end frame must come last, after what it answers.
 */
#include "sheets/TXlsFrameReader.h"

#include <QtEndian>

#include <cstring>
#include <utility>

using namespace XlsRowFrames;

TXlsFrameReader::TXlsFrameReader(Asked asked) : asked_(asked) {}

bool TXlsFrameReader::Feed(const QByteArray& bytes)
{
    if (broken_)
        return false;
    pending_.append(bytes);
    qsizetype at = 0;
    while (!broken_ && pending_.size() - at >= kHeaderBytes) {
        const char type = pending_[at];
        const uint32_t size = qFromLittleEndian<uint32_t>(pending_.constData() + at + 1);
        // A length is judged before its payload is waited for, so no more than one frame is ever held.
        if (size > kMaxRowBytes) {
            broken_ = true;
            break;
        }
        // A frame whose payload has not fully arrived stays in pending_ until the next Feed.
        if (pending_.size() - at - kHeaderBytes < qsizetype(size))
            break;
        broken_ = !Take(type, pending_.constData() + at + kHeaderBytes, size);
        at += kHeaderBytes + qsizetype(size);
    }
    // Only the consumed whole frames are dropped; a trailing partial frame is kept.
    pending_.remove(0, at);
    if (broken_)
        pending_.clear();
    return !broken_;
}

bool TXlsFrameReader::Complete() const
{
    return !broken_ && ended_ && pending_.isEmpty();
}

Outcome TXlsFrameReader::Result() const
{
    return outcome_;
}

uint32_t TXlsFrameReader::SheetCount() const
{
    return sheetCount_;
}

QStringList TXlsFrameReader::TakeRows()
{
    return std::exchange(rows_, {});
}

bool TXlsFrameReader::Take(char type, const char* payload, uint32_t size)
{
    if (ended_)
        return false;
    switch (type) {
    case kCount:
        return TakeCount(payload, size);
    case kRow:
        return TakeRow(payload, size);
    case kEnd:
        return TakeEnd(payload, size);
    default:
        return false;
    }
}

bool TXlsFrameReader::TakeCount(const char* payload, uint32_t size)
{
    if (asked_ != Asked::Count || counted_ || size != 4)
        return false;
    sheetCount_ = qFromLittleEndian<uint32_t>(payload);
    counted_ = true;
    // The count is stored even when it is over kMaxSheets, but the false return breaks the
    // reading.
    return sheetCount_ <= kMaxSheets;
}

bool TXlsFrameReader::TakeRow(const char* payload, uint32_t size)
{
    if (asked_ != Asked::Rows || size % 2 != 0 || rows_.size() >= kMaxRows ||
        rowBytes_ + size > kMaxSheetBytes)
        return false;
    rowBytes_ += size;
    // A row payload holds UTF-16 code units, so 10 bytes give a 5-character row; an odd size has
    // already been refused.
    QString row(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(row.data(), payload, size); // little-endian UTF-16, as QString holds it here
    rows_.append(std::move(row));
    return true;
}

bool TXlsFrameReader::TakeEnd(const char* payload, uint32_t size)
{
    if (size != 1 || uchar(payload[0]) > uchar(Outcome::NoWorksheet))
        return false;
    outcome_ = XlsRowFrames::Outcome(uchar(payload[0]));
    // Done closes what was asked for; any other outcome comes in place of it.
    const bool gotAnswer = asked_ == Asked::Count ? counted_ : true;
    // Done needs the count when a count was asked, while an empty row list is allowed. Any other
    // outcome is refused if a count or a row came before it.
    if (outcome_ == Outcome::Done ? !gotAnswer : (counted_ || !rows_.isEmpty()))
        return false;
    ended_ = true;
    return true;
}

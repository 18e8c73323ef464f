#pragma once

// Reads the frames that the .xls reading program writes (XlsRowFrames.h), strictly: anything outside the
// form, over its limits, or a frame where none belongs breaks the reading for good.

#include "sheets/XlsRowFrames.h"

#include <QByteArray>
#include <QStringList>

class TXlsFrameReader {
public:
    // What the child was asked for: the worksheet count, or the rows of one worksheet.
    enum class Asked { Count, Rows };

    explicit TXlsFrameReader(Asked asked);

    // Takes the next bytes of the child's output; false once they break the form (and from then on).
    bool Feed(const QByteArray& bytes);
    // True when the end frame came, whole, after what it closes.
    bool Complete() const;

    XlsRowFrames::Outcome Result() const;
    uint32_t SheetCount() const;
    QStringList TakeRows();

private:
    bool Take(char type, const char* payload, uint32_t size);
    bool TakeCount(const char* payload, uint32_t size);
    bool TakeRow(const char* payload, uint32_t size);
    bool TakeEnd(const char* payload, uint32_t size);

    Asked asked_;
    QByteArray pending_;
    bool broken_ = false;
    bool ended_ = false;
    bool counted_ = false;
    XlsRowFrames::Outcome outcome_ = XlsRowFrames::Outcome::Damaged;
    uint32_t sheetCount_ = 0;
    qint64 rowBytes_ = 0;
    QStringList rows_;
};

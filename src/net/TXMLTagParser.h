#pragma once

// Turns XML text into tag trees, one per top-level element, on the shared scanner in its tolerant mode.
// It never fails: damaged input gives fewer or partial trees (a top-level element whose end tag is
// missing is not among the finished ones; an unterminated tag at the end is dropped; an end tag closes
// the open tag whatever its name).

#include "net/TXMLTag.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <memory>

class TXMLTagParser {
public:
    // Finished tags accumulate over several calls. A tag whose name equals `closeAt` is finished as
    // soon as its start tag has been read.
    void Parse(const QString& text, const QString& closeAt = QString());
    void Parse(const QByteArray& utf8, const QString& closeAt = QString());

    int DoneCount() const { return int(done_.size()); }
    // The first finished tag, now the caller's; null when none is left.
    std::unique_ptr<TXMLTag> TakeFirst();

private:
    std::deque<std::unique_ptr<TXMLTag>> done_;
};

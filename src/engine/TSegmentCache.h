#pragma once

// A derived copy of the segment store's rows (<store>.segments, see Path), for a quick start: the
// rows in a flat form that loads without SQL, encrypted with a key made from the store's own key and
// sealed, tied to the store file as it was when the rows were read (size, times, inode). The store stays
// the one source: a copy that is missing, damaged, sealed with another key or made from another state of
// the store is not used, and the next load from the store writes it again.

#include <QByteArray>
#include <QString>

class TSegmentCache {
public:
    // `storeKey`: the key bytes the store is opened with; a plain store gets no copy.
    TSegmentCache(const QString& storePath, const QByteArray& storeKey);

    // The store file's state now: taken before the store is read, given to Write with what was read.
    QByteArray StoreState() const;
    // The rows, when the copy is whole and was made from the store in the state it is in now.
    bool Read(QByteArray& rows) const;
    // Keeps `rows`, read from the store in `storeState`, as the copy (written beside it, then renamed
    // over it). False when it cannot be written, e.g. in a read-only folder: that costs only speed.
    bool Write(const QByteArray& rows, const QByteArray& storeState) const;

    // <store>.segments beside the store; a packaged install keeps the shipped store's copy in the user's
    // cache folder.
    QString Path() const;

private:
    QByteArray Key(const char* purpose) const;

    QString storePath_;
    QByteArray storeKey_;
};

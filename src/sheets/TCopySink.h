#pragma once

// Where the copy writer's archive goes. The writer fills the archive that Open() gives and hands it to
// Close() once every entry is in; a sink decides where the bytes end up: a file that takes the target's
// name when whole (TFileCopySink), or memory (TMemoryCopySink, for checks that need no disk).

#include <QString>

#include <zip.h>

class TCopySink {
public:
    virtual ~TCopySink() = default;

    // The name messages give the copy.
    virtual QString Name() const = 0;
    // The kind of workbook the copy's name asks for (its suffix: xlsx, xlsm, xltx ...); empty: the
    // workbook's own.
    virtual QString Suffix() const { return QString(); }
    // A folder where a big part may wait on disk while the copy is assembled; empty keeps it in memory.
    virtual QString SpoolFolder() const = 0;
    // An empty archive to write into; nullptr with `error` set.
    virtual zip_t* Open(QString& error) = 0;
    // Writes the archive out and puts it in place; false with `error` set, and nothing left behind.
    virtual bool Close(zip_t* archive, QString& error) = 0;
    // Drops an archive that is not to be written.
    virtual void Discard(zip_t* archive) = 0;
};

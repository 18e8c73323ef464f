#pragma once

// An unnamed temporary file in a given folder, for bytes written once and read back later: the
// compressed sheet of a big copy waits there, in the file cache, instead of in the program's memory.
// It has no name, so a run that is killed leaves nothing behind.

#include <QString>

#include <cstddef>
#include <cstdint>

class TSpoolFile {
public:
    TSpoolFile() = default;
    ~TSpoolFile();
    TSpoolFile(const TSpoolFile&) = delete;
    TSpoolFile& operator=(const TSpoolFile&) = delete;

    // False when the folder's file system cannot hold an unnamed file (or the folder is not writable).
    bool Open(const QString& folder);
    bool IsOpen() const { return fd_ >= 0; }
    // Appends; false with ErrorText() set when the disk is full or the write fails.
    bool Append(const char* data, size_t size);
    // Reads up to `size` bytes at `offset`; the count read, -1 on an error.
    std::int64_t ReadAt(std::uint64_t offset, char* data, size_t size);
    std::uint64_t Size() const { return size_; }
    QString ErrorText() const { return error_; }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    QString error_;
};

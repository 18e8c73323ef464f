/*
 * Wraps a descriptor opened with O_TMPFILE, so Open must succeed before Append or ReadAt. Writes
 * go at size_, which is both the file's length and the next write offset, while reads may come at
 * any offset.
 */
#include "sheets/TSpoolFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

TSpoolFile::~TSpoolFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool TSpoolFile::Open(const QString& folder)
{
    fd_ = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    return fd_ >= 0;
}

bool TSpoolFile::Append(const char* data, size_t size)
{
    while (size > 0) {
        // pwrite at size_ needs no shared file position, and a short write loops for the rest.
        const ssize_t written = ::pwrite(fd_, data, size, off_t(size_));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write of zero bytes is reported as ENOSPC.
            error_ = QString::fromLocal8Bit(std::strerror(written < 0 ? errno : ENOSPC));
            return false;
        }
        data += written;
        size -= size_t(written);
        size_ += std::uint64_t(written);
    }
    return true;
}

std::int64_t TSpoolFile::ReadAt(std::uint64_t offset, char* data, size_t size)
{
    for (;;) {
        const ssize_t read = ::pread(fd_, data, size, off_t(offset));
        if (read >= 0 || errno != EINTR)
            return read;
    }
}

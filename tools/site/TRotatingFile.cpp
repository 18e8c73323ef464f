/*
 * Appends lines through a POSIX descriptor with size-based rotation. Append holds the mutex,
 * reopens the file if its path vanished, rotates when the line would pass maxBytes, and then
 * writes the line whole. size_ counts bytes and is seeded from fstat on each Open.
 */
#include "TRotatingFile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A keep below 1 is taken as 1, so FILE.1 always exists after a rotation.
TRotatingFile::TRotatingFile(const QString& path, long long maxBytes, int keep)
    : path_(QFile::encodeName(path).toStdString()), maxBytes_(maxBytes), keep_(keep < 1 ? 1 : keep)
{
    Open();
}

TRotatingFile::~TRotatingFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool TRotatingFile::Open()
{
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    struct stat info;
    size_ = fd_ >= 0 && ::fstat(fd_, &info) == 0 ? info.st_size : 0;
    return fd_ >= 0;
}

void TRotatingFile::Rotate()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    // With keep 3: FILE.2 becomes FILE.3 (replacing it), then FILE.1 becomes FILE.2, and then FILE
    // becomes FILE.1.
    for (int i = keep_ - 1; i >= 1; --i)
        std::rename((path_ + '.' + std::to_string(i)).c_str(), (path_ + '.' + std::to_string(i + 1)).c_str());
    std::rename(path_.c_str(), (path_ + ".1").c_str());
    Open();
}

bool TRotatingFile::Append(const std::string& line)
{
    std::lock_guard<std::mutex> guard(lock_);
    // A file that is not there any more (removed or moved by hand) is begun again.
    struct stat info;
    if (fd_ < 0 || ::stat(path_.c_str(), &info) != 0) {
        if (fd_ >= 0)
            ::close(fd_);
        if (!Open())
            return false;
    }
    // The size_ > 0 test writes a line larger than maxBytes into an empty file instead of rotating
    // empty files. Example: maxBytes 100, size 90, a 20-byte line rotates first.
    if (size_ > 0 && size_ + (long long)line.size() > maxBytes_)
        Rotate();
    if (fd_ < 0)
        return false;
    size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + written, line.size() - written);
        // Interrupted writes are retried, and short writes continue from where they stopped.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += size_t(n);
    }
    size_ += (long long)written;
    return true;
}

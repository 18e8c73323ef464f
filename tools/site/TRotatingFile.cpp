#include "TRotatingFile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TRotatingFile::TRotatingFile(const QString& path, long long maxBytes, int keep)
    : sPath(QFile::encodeName(path).toStdString()), iMaxBytes(maxBytes), iKeep(keep < 1 ? 1 : keep)
{
    Open();
}

TRotatingFile::~TRotatingFile()
{
    if (fd >= 0)
        ::close(fd);
}

bool TRotatingFile::Open()
{
    fd = ::open(sPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    struct stat info;
    iSize = fd >= 0 && ::fstat(fd, &info) == 0 ? info.st_size : 0;
    return fd >= 0;
}

void TRotatingFile::Rotate()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    for (int i = iKeep - 1; i >= 1; --i)
        std::rename((sPath + '.' + std::to_string(i)).c_str(), (sPath + '.' + std::to_string(i + 1)).c_str());
    std::rename(sPath.c_str(), (sPath + ".1").c_str());
    Open();
}

bool TRotatingFile::Append(const std::string& line)
{
    std::lock_guard<std::mutex> guard(lock);
    // A file that is not there any more (removed or moved by hand) is begun again.
    struct stat info;
    if (fd < 0 || ::stat(sPath.c_str(), &info) != 0) {
        if (fd >= 0)
            ::close(fd);
        if (!Open())
            return false;
    }
    if (iSize > 0 && iSize + (long long)line.size() > iMaxBytes)
        Rotate();
    if (fd < 0)
        return false;
    size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += size_t(n);
    }
    iSize += (long long)written;
    return true;
}

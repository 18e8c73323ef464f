#pragma once

// A text file that only grows by whole lines and never past a size: when the next line would take it
// over, it becomes FILE.1 (FILE.1 becomes FILE.2, and so on; the oldest beyond `keep` is dropped) and a
// fresh FILE is begun. Safe to call from several threads.

#include <QString>

#include <mutex>
#include <string>

class TRotatingFile {
public:
    TRotatingFile(const QString& path, long long maxBytes, int keep);
    ~TRotatingFile();
    TRotatingFile(const TRotatingFile&) = delete;
    TRotatingFile& operator=(const TRotatingFile&) = delete;

    // Appends one line (its end included); false when it could not be written whole.
    bool Append(const std::string& line);

private:
    bool Open();
    void Rotate();

    std::string path_;
    long long maxBytes_;
    int keep_;
    std::mutex lock_;
    int fd_ = -1;
    long long size_ = 0;
};

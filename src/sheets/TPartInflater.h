#pragma once

// Inflates one deflated part of a package on a second thread while the calling thread takes in what
// is ready: reading a big worksheet then costs the slower of the two jobs instead of both. The data
// is checked against the size and checksum that the package lists for the part.

#include <QString>

#include <cstddef>
#include <functional>

struct zip_file;

class TPartInflater {
public:
    // `rawFile` is the part opened for its compressed bytes. `sink` runs on the calling thread, piece
    // by piece and in order; answering false ends the reading early (not an error).
    static bool Run(zip_file* rawFile, quint64 size, quint32 crc,
                    const std::function<bool(const char*, size_t)>& sink, QString& error);
};

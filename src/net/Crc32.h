#pragma once

#include <QString>

#include <cstdint>

// CRC-32 (the checksum of ZIP and PNG) of a whole file, as the configuration document announces it for
// a package. A file that cannot be opened gives 0, the same as an empty file, so it never matches a
// non-zero expected value.
uint32_t GetFileCrc(const QString& FileName);

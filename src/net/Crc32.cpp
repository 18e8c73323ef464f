#include "net/Crc32.h"

#include <QFile>

#include <zlib.h>

uint32_t GetFileCrc(const QString& FileName)
{
    QFile file(FileName);
    uLong crc = crc32(0L, Z_NULL, 0);
    if (!file.open(QIODevice::ReadOnly))
        return uint32_t(crc);
    // One buffer on the stack, read in blocks of 65521 bytes; nothing is allocated per block.
    char block[65521];
    for (;;) {
        const qint64 got = file.read(block, sizeof block);
        if (got <= 0)
            break;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block), uInt(got));
    }
    return uint32_t(crc);
}

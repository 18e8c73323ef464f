// segdb import's CSV reader on any bytes.
#include "SegmentSources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    SegmentSources::ReadCsv(bytes);
    return 0;
}

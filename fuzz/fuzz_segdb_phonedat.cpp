// segdb import's phone.dat reader on any bytes, and its test for what looks like one.
#include "SegmentSources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    SegmentSources::LooksLikePhoneDat(bytes);
    try {
        SegmentSources::ReadPhoneDat(bytes);
    } catch (const ESourceError&) {
    }
    return 0;
}

// segdb build's reader of the mobile segment package (mobilephones.data) on any bytes.
#include "SegmentSources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    int unreadable = 0;
    try {
        SegmentSources::ReadMobileAreaData(bytes, unreadable);
    } catch (const ESourceError&) {
    }
    return 0;
}

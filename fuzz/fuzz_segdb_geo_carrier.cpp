// segdb build's reader of the geocoding and carrier package (BSON documents) on any bytes: the input
// is cut in two documents where its first two bytes (little-endian) say.
#include "SegmentSources.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2));
    const qsizetype cut = std::min<qsizetype>(data[0] | data[1] << 8, bytes.size());
    try {
        SegmentSources::ReadBsonStrings(bytes);
        SegmentSources::ReadGeoCarrier(bytes.left(cut), bytes.mid(cut));
    } catch (const ESourceError&) {
    }
    return 0;
}

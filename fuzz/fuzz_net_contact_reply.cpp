// The contact reply of the service site on any text: split with the field limit the first byte picks,
// and read as details.
#include "net/TContactReply.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int maxFields = data[0] % 8;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1);
    if (TContactReply::SplitFields(text, maxFields).size() > maxFields)
        __builtin_trap();
    const bool enough = TContactReply::SplitFields(text).size() == 5;
    if (TContactReply::Parse(text).has_value() != enough)
        __builtin_trap();
    return 0;
}

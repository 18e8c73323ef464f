// Any bytes as a whole .xlsx package: opened in memory, read and copied as the program does.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::ReadAndCopy(FuzzSupport::Bytes(data, size));
    return 0;
}

// Any bytes as an .xls workbook: read as the program does (through FreeXL).
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::ReadAndCopy(FuzzSupport::WriteScratch("in.xls", FuzzSupport::Bytes(data, size)));
    return 0;
}

// The worksheet part of a small well-formed workbook replaced by the input: read and copied as the program
// does.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::ReadAndCopy(
        FuzzSupport::WorkbookWith("xl/worksheets/sheet1.xml", FuzzSupport::Bytes(data, size)));
    return 0;
}

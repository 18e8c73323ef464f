// Any bytes as an .xls workbook, read by the child program's own code (FreeXL) in this process, so the
// sanitizers see inside it; every worksheet's frames then go through the parent's strict reader, which
// must take whatever the child writes for a file. A crash here is one the program contains: it runs
// FreeXL only in the child, and refuses the workbook as damaged when the child dies.
#include "FuzzSupport.h"

#include "sheets/TXlsFrameReader.h"
#include "xlsread/FreeXlDump.h"

#include <cstdlib>

namespace {

void Check(bool taken)
{
    if (!taken)
        std::abort(); // the child wrote something the parent refuses
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = FuzzSupport::WriteScratch("in.xls", FuzzSupport::Bytes(data, size));
    const auto feed = [](TXlsFrameReader& frames) {
        return [&frames](const QByteArray& frame) { return frames.Feed(frame); };
    };
    TXlsFrameReader count(TXlsFrameReader::Asked::Count);
    FreeXlDump::Write(path, 0, feed(count));
    Check(count.Complete());
    const int sheets = count.Result() == XlsRowFrames::Outcome::Done ? int(count.SheetCount()) : 0;
    for (int sheet = 1; sheet <= std::min(sheets, 3); ++sheet) {
        TXlsFrameReader rows(TXlsFrameReader::Asked::Rows);
        FreeXlDump::Write(path, sheet, feed(rows));
        Check(rows.Complete());
    }
    return 0;
}

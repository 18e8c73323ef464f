// A worksheet part read and rewritten in runs of a few rows, fed in pieces: the cutting of rows into runs
// and the joining of their results, on any bytes. Runs this small are scanned on the calling thread.
#include "sheets/TCellStyles.h"
#include "sheets/TSharedStrings.h"
#include "sheets/TXlsxSheetReader.h"
#include "sheets/TXlsxSheetRewriter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t runBytes = 16 + data[0] % 240;
    const size_t piece = 1 + data[1] % 64;
    const char* text = reinterpret_cast<const char*>(data) + 2;
    size -= 2;
    const auto stream = [&](const TXlsxSheetReader::TSink& sink) {
        for (size_t at = 0; at < size; at += piece)
            if (!sink(text + at, std::min(piece, size - at)))
                return true;
        return true;
    };

    TSharedStrings strings;
    strings.Add(u"姓名");
    strings.Add(u"13800138000");
    TCellStyles styles;
    QStringList rows;
    TXlsxSheetReader::Read(stream, strings, styles, data[0] & 1, rows, runBytes);

    TSheetChanges changes;
    changes.firstCol = 2 + data[1] % 4;
    for (qint32 row = 1; row <= 4; ++row)
        changes.writes.push_back({row, {"广东", "广州", "移动", "GSM"}});
    changes.deletedRows = {2, 3};
    QByteArray output;
    TXlsxSheetRewriter rewriter(
        changes, output, [](QByteArray&&) {}, runBytes);
    bool fed = true;
    for (size_t at = 0; at < size && fed; at += piece)
        fed = rewriter.Feed(text + at, std::min(piece, size - at), false);
    if (fed)
        rewriter.Feed("", 0, true);
    return 0;
}

#pragma once

// Writes a changed copy of an .xlsx workbook: the changed worksheet part is rewritten while it
// streams, the calculation chain is dropped (the spreadsheet rebuilds it), and every other part is
// copied as it is stored, byte for byte. The copy is written to a temporary file beside the target
// and renamed over it, so the target is written whole or not at all; the workbook itself is only read.

#include "sheets/TWorkbookEngine.h"

#include <QString>

class TXlsxCopyWriter {
public:
    static EngineResult Write(const QString& path, const TSheetChanges& changes, const QString& target,
                              QString& error);
};

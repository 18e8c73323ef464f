#pragma once

// Writes a changed copy of an .xlsx workbook: the changed worksheet part is rewritten while it
// streams, the calculation chain is dropped (the spreadsheet rebuilds it), and every other part is
// copied as it is stored, byte for byte. The workbook itself is only read; the copy goes to a sink: a
// file at `target`, written whole or not at all, or any other.

#include "sheets/TCopySink.h"
#include "sheets/TWorkbookEngine.h"

#include <QString>

class TXlsxPackage;
class TXlsxWorkbookInfo;

class TXlsxCopyWriter {
public:
    static EngineResult Write(const QString& path, const TSheetChanges& changes, const QString& target,
                              QString& error);
    static EngineResult Write(const QString& path, const TSheetChanges& changes, TCopySink& sink,
                              QString& error);
    // The copy of a package already open; `name` is what messages call the workbook. `loaded` is its
    // workbook part where the caller loaded it already; null loads it.
    static EngineResult Write(const TXlsxPackage& package, const QString& name, const TSheetChanges& changes,
                              TCopySink& sink, QString& error, const TXlsxWorkbookInfo* loaded = nullptr);
};

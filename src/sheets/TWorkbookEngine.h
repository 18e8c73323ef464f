#pragma once

// What reading and export ask of a spreadsheet application. Two implementations are tried in order:
// the built-in engine, then LibreOffice Calc through its bridge. An engine that cannot do a job on a
// file (format, features) answers Declined and the next one is tried; Failed carries the reason in
// words a user can act on.

#include "base/LargeMemory.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

#include <vector>

enum class EngineResult { Done, Declined, Failed };

// Four (or more) text cells written into one row, at columns firstCol, firstCol+1, ...
struct TRowValues {
    qint32 row = 0; // 1-based, in the worksheet's original numbering
    QStringList texts;
};

// Everything an export changes in one worksheet. Rows are numbered as in the workbook on disk, before
// any deletion; writes are applied first, then the deleted rows are removed and the rows below move up.
struct TSheetChanges {
    qint32 sheet = 1;                                            // 1-based worksheet index
    qint32 firstCol = 1;                                         // 1-based column of texts[0]
    std::vector<TRowValues, TLargeAllocator<TRowValues>> writes; // ascending by row
    std::vector<qint32> deletedRows;                             // ascending
};

// A reading for a caller that reads no cell of a data row (the third row on) but the one in its number
// column: such a row comes back as that many tabs, the number cell's text and a closing tab, or as an
// empty text when the cell is empty and the whole row would show no cell after it. The first two rows,
// which decide the columns, come back whole. Trailing rows that would show only blanks are dropped.
struct TNumberRowsCut {
    // The 0-based number column, asked once with the text of row 2; -1 reads every row whole.
    std::function<int(QStringView secondRow)> numberColumn;

    // Set by a reader that cut the rows; what the whole rows would have been:
    bool bCut = false;
    qint32 iLastUsedColumn = 0; // the furthest filled cell of any row, 1-based (0 under two rows)
    qint64 iTextBytes = 0;      // their size as Unicode text, before trailing blank rows were dropped
};

class TWorkbookEngine {
public:
    virtual ~TWorkbookEngine() = default;
    virtual QString Name() const = 0;

    // Number of worksheets of the workbook.
    virtual EngineResult SheetCount(const QString& path, int& count, QString& error) = 0;
    // Worksheet `sheet` (1-based) as one text per row, from row 1 to the last used row, cells joined by
    // tabs as a person sees them; a tab, CR or LF inside a cell becomes one blank.
    virtual EngineResult ReadSheet(const QString& path, int sheet, QStringList& rows, QString& error) = 0;
    // The same worksheet with its data rows cut down to their number cells (TNumberRowsCut); an engine
    // that cannot cut while reading reads the rows whole and leaves `cut.bCut` false.
    virtual EngineResult ReadNumberRows(const QString& path, int sheet, QStringList& rows, QString& error,
                                        TNumberRowsCut& cut)
    {
        cut.bCut = false;
        return ReadSheet(path, sheet, rows, error);
    }
    // A copy of the workbook at `target` in the workbook's own format with `changes` applied; every other
    // sheet, style, width and merged cell kept. The target is written whole or not at all.
    virtual EngineResult WriteCopy(const QString& path, const TSheetChanges& changes, const QString& target,
                                   QString& error) = 0;
};

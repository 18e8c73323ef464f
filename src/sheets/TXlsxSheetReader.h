#pragma once

// Streams one worksheet part into row texts: cells joined by tabs as a person sees them, missing rows
// and cells left empty, every row padded to the sheet's last used column (as a spreadsheet's own text
// export writes it), rows up to the last row that holds a value.

#include "sheets/TCellStyles.h"
#include "sheets/TSharedStrings.h"
#include "sheets/TXmlScanner.h"

#include <QByteArray>
#include <QStringList>

#include <vector>

class TXlsxSheetReader : public TXmlScanner {
public:
    TXlsxSheetReader(const TSharedStrings& strings, const TCellStyles& styles, bool date1904, QStringList& rows);

    // After the last piece: pads the rows and drops trailing empty ones.
    void Finish();

protected:
    void OnStart(const char* name, const char** attrs) override;
    void OnEnd(const char* name) override;
    void OnText(const char* text, int size) override { value.append(text, size); }

private:
    void StartRow(const char** attrs);
    void EndRow();
    void StartCell(const char** attrs);
    void EndCell();
    void AppendValue();  // the cell's text, appended to `line`
    bool AppendPlainInteger();
    void ReserveRows(const char* dimension);

    const TSharedStrings& strings;
    const TCellStyles& styles;
    const bool date1904;
    QStringList& rows;
    std::vector<int> widths;  // cells in each row of `rows`

    QString line;          // the row being built
    QByteArray value;      // raw text of <v> or of an inline string
    int rowNumber = 0;     // 1-based number of the current row
    int lineWidth = 0;     // columns in `line`
    int column = 0;        // 1-based column of the current cell
    int lastUsedRow = 0;
    int maxColumn = 0;
    char cellType = 'n';   // n s b e d i(nline) f(ormula string)
    int styleIndex = 0;
    bool inSheetData = false;
    bool inRow = false;
    bool inCell = false;
    bool inInline = false;
    int phonetic = 0;
};

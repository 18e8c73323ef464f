#pragma once

// What the workbook part of an .xlsx package says: its worksheets in order, the shared strings and
// styles parts, the calculation chain, the defined names and the date system.

#include "sheets/TXlsxPackage.h"

#include <QString>

#include <vector>

struct TSheetEntry {
    QString name;
    QString relId;
    QString part;             // resolved part name of the sheet
    bool isWorksheet = false; // chart and dialog sheets are not worksheets
};

struct TDefinedName {
    QString name;
    int localSheet = -1; // position among all sheets (<sheet> elements) or -1 for workbook scope
    QString formula;
};

class TXlsxWorkbookInfo {
public:
    // False when the package holds no spreadsheet workbook; `binary` is set for the binary (.xlsb)
    // flavour, which this reader does not handle.
    bool Load(const TXlsxPackage& package, QString& error, bool& binary);

    QString WorkbookPart() const { return workbookPart_; }
    QString SharedStringsPart() const { return sharedStringsPart_; } // empty when absent
    QString StylesPart() const { return stylesPart_; }
    QString CalcChainPart() const { return calcChainPart_; }
    bool Date1904() const { return date1904_; }
    const std::vector<TSheetEntry>& Sheets() const { return sheets_; } // every <sheet>, in workbook order
    const std::vector<TDefinedName>& DefinedNames() const { return definedNames_; }
    const std::vector<TRelationship>& WorkbookRels() const { return workbookRels_; }

    int WorksheetCount() const;
    // The 1-based worksheet index → entry in Sheets(); nullptr when out of range.
    const TSheetEntry* Worksheet(int index) const;
    // Position of a worksheet (1-based index) among all <sheet> elements.
    int SheetPosition(int index) const;

private:
    QString workbookPart_;
    QString sharedStringsPart_;
    QString stylesPart_;
    QString calcChainPart_;
    bool date1904_ = false;
    std::vector<TSheetEntry> sheets_;
    std::vector<TDefinedName> definedNames_;
    std::vector<TRelationship> workbookRels_;
};

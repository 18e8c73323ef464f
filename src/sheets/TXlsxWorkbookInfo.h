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

    QString workbookPart;
    QString sharedStringsPart; // empty when absent
    QString stylesPart;
    QString calcChainPart;
    bool date1904 = false;
    std::vector<TSheetEntry> sheets; // every <sheet>, in workbook order
    std::vector<TDefinedName> definedNames;
    std::vector<TRelationship> workbookRels;

    int WorksheetCount() const;
    // The 1-based worksheet index → entry in `sheets`; nullptr when out of range.
    const TSheetEntry* Worksheet(int index) const;
    // Position of a worksheet (1-based index) among all <sheet> elements.
    int SheetPosition(int index) const;
};

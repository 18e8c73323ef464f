#pragma once

// Reads worksheets of a legacy .xls workbook (BIFF5/BIFF8) through FreeXL. Dates come as FreeXL
// renders them (2026-12-16, 2026-12-16 10:30:00, 10:30:00); numbers in general form.

#include "sheets/TWorkbookEngine.h"

#include <QString>
#include <QStringList>

class TXlsReader {
public:
    static EngineResult SheetCount(const QString& path, int& count, QString& error);
    static EngineResult ReadSheet(const QString& path, int sheet, QStringList& rows, QString& error);
};

#pragma once

// Reads worksheets of a legacy .xls workbook (BIFF5/BIFF8). FreeXL, which reads them, runs in a child
// program of its own (vorka-xlsread, beside this one): a damaged file that crashes it ends only the
// child. What the child hands back is checked strictly; a child that dies, writes anything outside the
// form or runs past the time limit leaves the workbook refused as damaged. Dates come as FreeXL renders
// them (2026-12-16, 2026-12-16 10:30:00, 10:30:00); numbers in general form.

#include "sheets/TWorkbookEngine.h"

#include <QString>
#include <QStringList>

#include <chrono>

class TXlsReader {
public:
    static EngineResult SheetCount(const QString& path, int& count, QString& error);
    static EngineResult ReadSheet(const QString& path, int sheet, QStringList& rows, QString& error);

    // The child program's file name.
    static const char* const kProgram;
    // How long the child may take for one answer (5 minutes; tests shorten it).
    static void SetTimeLimit(std::chrono::milliseconds limit);
};

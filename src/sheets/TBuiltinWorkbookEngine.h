#pragma once

// The workbook engine that needs no other program: .xlsx read and written natively, .xls read with
// FreeXL. What it cannot do exactly it declines, so the next engine takes over.

#include "sheets/TCopySink.h"
#include "sheets/TWorkbookEngine.h"

class TBuiltinWorkbookEngine : public TWorkbookEngine {
public:
    QString Name() const override { return QStringLiteral("built-in"); }
    EngineResult SheetCount(const QString& path, int& count, QString& error) override;
    EngineResult ReadSheet(const QString& path, int sheet, QStringList& rows, QString& error) override;
    EngineResult ReadNumberRows(const QString& path, int sheet, QStringList& rows, QString& error,
                                TNumberRowsCut& cut) override;
    EngineResult WriteCopy(const QString& path, const TSheetChanges& changes, const QString& target,
                           QString& error) override;
    // The same copy (.xlsx) into any sink.
    EngineResult WriteCopy(const QString& path, const TSheetChanges& changes, TCopySink& sink,
                           QString& error);

private:
    static EngineResult Read(const QString& path, int sheet, QStringList& rows, QString& error,
                             TNumberRowsCut* cut);
};

#pragma once

// The workbook engine that needs no other program: .xlsx read and written natively, .xls read with
// FreeXL. What it cannot do exactly it declines, so the next engine takes over.

#include "sheets/TCopySink.h"
#include "sheets/TWorkbookEngine.h"

class TXlsxPackage;
class TXlsxWorkbookInfo;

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

    // The same reading on an .xlsx workbook held in memory, opened once for every sheet read and the
    // copy (TXlsxCopyWriter); `name` is what messages call it.
    static EngineResult OpenPackage(const QByteArray& bytes, const QString& name, TXlsxPackage& package,
                                    TXlsxWorkbookInfo& info, QString& error);
    static EngineResult ReadXlsx(const TXlsxPackage& package, const TXlsxWorkbookInfo& info,
                                 const QString& name, int sheet, QStringList& rows, QString& error,
                                 TNumberRowsCut* cut = nullptr);

private:
    static EngineResult Read(const QString& path, int sheet, QStringList& rows, QString& error,
                             TNumberRowsCut* cut);
};

/*
 * Sends each workbook job to a chain of engines held in order, and presents that chain as one
 * engine. Every job goes through FirstTaker, which first clears what stale office runs left and
 * then offers the job to each engine in turn until one answers with something other than Declined.
 * The chain owns its engines, and Default() puts the built-in engine ahead of LibreOffice.
 */
#include "sheets/TWorkbookEngines.h"

#include "sheets/TBuiltinWorkbookEngine.h"
#include "sheets/TLibreOfficeEngine.h"

#include <QCoreApplication>
#include <QFileInfo>

TWorkbookEngines::TWorkbookEngines(std::vector<std::unique_ptr<TWorkbookEngine>> engines)
    : engines_(std::move(engines))
{
}

std::unique_ptr<TWorkbookEngines> TWorkbookEngines::Default()
{
    std::vector<std::unique_ptr<TWorkbookEngine>> engines;
    engines.push_back(std::make_unique<TBuiltinWorkbookEngine>());
    engines.push_back(std::make_unique<TLibreOfficeEngine>());
    return std::make_unique<TWorkbookEngines>(std::move(engines));
}

QString TWorkbookEngines::Name() const
{
    QStringList names;
    for (const auto& engine : engines_)
        names << engine->Name();
    return names.join(QStringLiteral(", "));
}

template <class Job> EngineResult TWorkbookEngines::FirstTaker(const QString& path, QString& error, Job job)
{
    // What a killed run of the office left (its folder, an office still running on it) goes with the
    // next workbook job of any kind, not only with the next one that needs the office.
    TLibreOfficeEngine::RemoveStaleRuns();
    for (const auto& engine : engines_) {
        // Cleared before each engine so that a reason written by an engine that declined does not
        // carry over into the next engine's answer or into the final message.
        error.clear();
        const EngineResult result = job(*engine);
        // Done and Failed both end the search. A failing engine's error is returned as it is, and
        // later engines are never tried for that job.
        if (result != EngineResult::Declined)
            return result;
    }
    // Only a file of a kind no engine knows gets here.
    error = QCoreApplication::translate("TWorkbookEngines",
                                        "%1 is not a workbook this program can open (.xls or .xlsx)")
                .arg(QFileInfo(path).fileName());
    return EngineResult::Failed;
}

EngineResult TWorkbookEngines::SheetCount(const QString& path, int& count, QString& error)
{
    // The lambda captures the out-parameters by reference, so the engine that takes the job writes
    // count and error straight into the caller's variables.
    return FirstTaker(path, error,
                      [&](TWorkbookEngine& engine) { return engine.SheetCount(path, count, error); });
}

EngineResult TWorkbookEngines::ReadSheet(const QString& path, int sheet, QStringList& rows, QString& error)
{
    return FirstTaker(path, error,
                      [&](TWorkbookEngine& engine) { return engine.ReadSheet(path, sheet, rows, error); });
}

EngineResult TWorkbookEngines::ReadNumberRows(const QString& path, int sheet, QStringList& rows,
                                              QString& error, TNumberRowsCut& cut)
{
    return FirstTaker(path, error, [&](TWorkbookEngine& engine) {
        return engine.ReadNumberRows(path, sheet, rows, error, cut);
    });
}

EngineResult TWorkbookEngines::WriteCopy(const QString& path, const TSheetChanges& changes,
                                         const QString& target, QString& error)
{
    return FirstTaker(
        path, error, [&](TWorkbookEngine& engine) { return engine.WriteCopy(path, changes, target, error); });
}

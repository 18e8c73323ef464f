#pragma once

// The engines tried in order for every workbook job, as a workbook engine of its own: an engine that
// declines a job passes it to the next one; Done and Failed end the search. Readers, the export and tests
// take their chain from Default().

#include "sheets/TWorkbookEngine.h"

#include <memory>
#include <vector>

class TWorkbookEngines : public TWorkbookEngine {
public:
    explicit TWorkbookEngines(std::vector<std::unique_ptr<TWorkbookEngine>> engines);

    // The program's chain: the built-in engine first, then LibreOffice.
    static std::unique_ptr<TWorkbookEngines> Default();

    QString Name() const override;
    EngineResult SheetCount(const QString& path, int& count, QString& error) override;
    EngineResult ReadSheet(const QString& path, int sheet, QStringList& rows, QString& error) override;
    EngineResult ReadNumberRows(const QString& path, int sheet, QStringList& rows, QString& error,
                                TNumberRowsCut& cut) override;
    EngineResult WriteCopy(const QString& path, const TSheetChanges& changes, const QString& target,
                           QString& error) override;

private:
    template <class Job> EngineResult FirstTaker(const QString& path, QString& error, Job job);

    std::vector<std::unique_ptr<TWorkbookEngine>> engines_;
};

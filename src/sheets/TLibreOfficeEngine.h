#pragma once

// The second workbook engine: LibreOffice Calc, headless, driven by the bridge script vorka_bridge.py in the
// program folder (run with Debian's /usr/bin/python3, which has the UNO module). Every call is one run of
// its own: a fresh office profile in a temporary folder, a private copy of the workbook, the job handed over
// in a file, and at the end the office ended and the folder removed, whether the job worked or not.

#include "sheets/TWorkbookEngine.h"

class QProcess;

class TLibreOfficeEngine : public TWorkbookEngine {
public:
    TLibreOfficeEngine();

    QString Name() const override;
    EngineResult SheetCount(const QString& path, int& count, QString& error) override;
    EngineResult ReadSheet(const QString& path, int sheet, QStringList& rows, QString& error) override;
    EngineResult WriteCopy(const QString& path, const TSheetChanges& changes, const QString& target,
                           QString& error) override;

    // The office program; "soffice" found on PATH by default.
    void SetOfficeProgram(const QString& program) { officeProgram_ = program; }
    // How long one step of a run (start, open, a block of cells, save) may go without a sign of life
    // before the office is taken for stuck and ended.
    void SetStepTimeout(int milliseconds) { stepTimeoutMs_ = milliseconds; }

    // Removes the folders of runs whose process is gone, and any office still running on them.
    static void RemoveStaleRuns();

    // The office's file filter for a workbook of that name, empty for formats this engine does not take.
    static QString FilterFor(const QString& path);

private:
    struct Run;
    EngineResult Prepare(Run& run, const QString& path, const QString& verb, QString& error);
    EngineResult Execute(Run& run, const QString& verb, QString& error);
    bool WaitForBridge(QProcess& bridge, QString& error);

    QString officeProgram_;
    int stepTimeoutMs_ = 300000;
};

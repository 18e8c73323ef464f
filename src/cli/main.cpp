// vorka-batch: the program's whole job without a window. Reads each workbook given, looks its numbers
// up, optionally removes repeated numbers and writes 归属地_<name> beside it, with the window's workers.

#include "TBatchOptions.h"
#include "TBatchRun.h"
#include "TSummaryModule.h"

#include "base/TCommandLine.h"
#include "base/TSignalStop.h"
#include "base/TWorkerThread.h"
#include "base/Translations.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// --summary draws with widgets, which need a GUI application: both come with the summary module, which
// only such a run loads. A run without it stays a plain console program that loads no widgets at all, as
// does a run whose module cannot be loaded (main tells why, in the user's language).
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv, TSummaryModule& module)
{
    bool summary = false;
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        summary = summary || std::strncmp(argv[i], "--summary", 9) == 0;
    if (!summary || !module.Load())
        return std::make_unique<QCoreApplication>(argc, argv);
    return std::unique_ptr<QCoreApplication>(module.MakeApplication()(argc, argv));
}

} // namespace

int main(int argc, char** argv)
{
    TSummaryModule summaryModule;
    const std::unique_ptr<QCoreApplication> application = MakeApplication(argc, argv, summaryModule);
    QCoreApplication& app = *application;
    // One language a run: Chinese under a Chinese locale, English otherwise.
    Translations::Install(QLocale::system());
    TCommandLine line(QStringLiteral("vorka-batch"), TBatchOptions::Usage(), TBatchOptions::Options());
    if (const std::optional<int> status = line.Parse(app.arguments()))
        return *status;
    TBatchOptions options;
    QString error;
    if (!options.Read(line.Parser(), error))
        return line.Fail(error);
    if (summaryModule.Failed()) {
        std::fputs((summaryModule.Reason() + "\n").toUtf8().constData(), stderr);
        return 1;
    }
    TBatchRun run(options, isatty(STDERR_FILENO) == 1, summaryModule.SavePng());
    // Ctrl-C, TERM or HUP: the workers stop, LibreOffice is ended and the temporary files go; a copy
    // being written is finished or not there at all.
    TSignalStop stop([](int signal) {
        const QString told = QCoreApplication::translate("main", "vorka-batch: stopped by a signal");
        std::fputs(("\n" + told + "\n").toUtf8().constData(), stderr);
        QCoreApplication::exit(128 + signal);
    });
    QTimer::singleShot(0, &run, [&run] { run.Start(); });
    const int status = app.exec();
    // Normally none is left. A worker's completion handler may start the next step: that one is
    // stopped too. Never free what a worker still uses.
    while (TWorkerThread::RunningCount() > 0)
        TWorkerThread::StopAll();
    // Everything is written. Freeing a million rows one by one would only delay the exit: the system takes
    // the memory back whole.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

// vorka-batch: the program's whole job without a window. Reads each workbook given, looks its numbers
// up, optionally removes repeated numbers and writes 归属地_<name> beside it, with the window's workers.

#include "TBatchOptions.h"
#include "TBatchRun.h"

#include "base/TSignalStop.h"
#include "base/TWorkerThread.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TBatchOptions options;
    QString error;
    if (!options.Parse(app.arguments().mid(1), error)) {
        std::fprintf(stderr, "vorka-batch: %s\nTry 'vorka-batch --help'.\n", error.toUtf8().constData());
        return 2;
    }
    if (options.bHelp) {
        std::fputs(TBatchOptions::Usage().toUtf8().constData(), stdout);
        return 0;
    }
    TBatchRun run(options, isatty(STDERR_FILENO) == 1);
    // Ctrl-C, TERM or HUP: the workers stop, LibreOffice is ended and the temporary files go; a copy
    // being written is finished or not there at all.
    TSignalStop stop([](int signal) {
        std::fputs("\nvorka-batch: stopped by a signal\n", stderr);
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

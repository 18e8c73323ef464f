// Writing the enriched copy of a sheet that holds one very long stretch of markup: a gap of blanks
// between rows, a cell with a huge text, or a row of very many cells. Each kind is made in doubling
// sizes by bench/make_long_markup_workbook.py; the time per megabyte should stay flat as the size
// grows (it grew with the size when the long stretch was searched again with every piece).
//
//   bench_long_markup [LARGEST_MB] [WORKDIR]     (defaults: 32, /tmp/vorka-long-markup)

#include "sheets/TBuiltinWorkbookEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

double CpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Four texts on the two numbered rows below the header, as an export writes them.
TSheetChanges Changes()
{
    TSheetChanges changes;
    changes.firstCol = 3;
    for (int row : {2, 3})
        changes.writes.push_back({row,
                                  {QStringLiteral("广东"), QStringLiteral("广州"), QStringLiteral("移动"),
                                   QStringLiteral("全球通")}});
    return changes;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int largest = argc > 1 ? std::max(1, std::atoi(argv[1])) : 32;
    const QString work =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/tmp/vorka-long-markup");
    QDir().mkpath(work);
    const QString maker = QStringLiteral(VORKA_BIN_DIR "/../../bench/make_long_markup_workbook.py");
    TBuiltinWorkbookEngine engine;
    std::printf("%-5s %8s %10s %12s %14s\n", "kind", "MB", "wall s", "processor s", "processor s/MB");
    for (const char* kind : {"gap", "cell", "row"}) {
        for (int mb = std::max(1, largest / 8); mb <= largest; mb *= 2) {
            const QString input = work + QStringLiteral("/%1-%2.xlsx").arg(QLatin1String(kind)).arg(mb);
            if (!QFile::exists(input) &&
                QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                  {maker, QLatin1String(kind), QString::number(mb), input}) != 0) {
                std::fprintf(stderr, "could not make %s\n", qPrintable(input));
                return 1;
            }
            QString error;
            QElapsedTimer timer;
            timer.start();
            const double cpu = CpuSeconds();
            if (engine.WriteCopy(input, Changes(), work + QStringLiteral("/out.xlsx"), error) !=
                EngineResult::Done) {
                std::fprintf(stderr, "%s: write failed: %s\n", qPrintable(input), qPrintable(error));
                return 1;
            }
            const double used = CpuSeconds() - cpu;
            std::printf("%-5s %8d %10.2f %12.2f %14.3f\n", kind, mb, timer.elapsed() / 1000.0, used,
                        used / mb);
            std::fflush(stdout);
        }
    }
    return 0;
}

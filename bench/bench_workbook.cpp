// Reads a large generated .xlsx with the built-in engine, then writes a copy with four text cells in
// every row and about a third of the rows deleted. Prints seconds and peak memory (VmHWM) per step.
//
//   bench_workbook [ROWS] [WORKDIR]      (defaults: 1000000, /tmp/vorka-bench)

#include "sheets/TBuiltinWorkbookEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <ctime>

namespace {

long PeakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Processor time of the whole process, all threads: on a busy machine wall time says little. The
// engine inflates on a second thread and compresses on one per processor, so on an idle machine with
// several cores a step takes less wall time than this.
double CpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const QString work = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/tmp/vorka-bench");
    QDir().mkpath(work);
    const QString input = work + QStringLiteral("/rows-%1.xlsx").arg(rows);
    const QString output = work + QStringLiteral("/rows-%1-out.xlsx").arg(rows);
    const QString maker = QStringLiteral(VORKA_BIN_DIR "/../../bench/make_workbook.py");
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {maker, QString::number(rows), input}) != 0) {
        std::fprintf(stderr, "could not make %s\n", qPrintable(input));
        return 1;
    }

    TBuiltinWorkbookEngine engine;
    QString error;
    QStringList sheet;
    QElapsedTimer timer;
    timer.start();
    double cpu = CpuSeconds();
    if (engine.ReadSheet(input, 1, sheet, error) != EngineResult::Done) {
        std::fprintf(stderr, "read failed: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("read   %d rows: %.2f s (processor %.2f s), peak %ld MiB\n", int(sheet.size()),
                timer.elapsed() / 1000.0, CpuSeconds() - cpu, PeakKiB() / 1024);

    TSheetChanges changes;
    changes.sheet = 1;
    changes.firstCol = 4;
    changes.writes.reserve(size_t(sheet.size()));
    for (int row = 2; row <= sheet.size(); ++row) {
        if (row % 3 == 0) {
            changes.deletedRows.push_back(row);
            continue;
        }
        changes.writes.push_back({row, {QStringLiteral("广东"), QStringLiteral("广州"), QStringLiteral("移动"),
                                        QStringLiteral("全球通")}});
    }
    timer.restart();
    cpu = CpuSeconds();
    if (engine.WriteCopy(input, changes, output, error) != EngineResult::Done) {
        std::fprintf(stderr, "write failed: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("write  %d rows written, %d deleted: %.2f s (processor %.2f s), peak %ld MiB\n",
                int(changes.writes.size()), int(changes.deletedRows.size()), timer.elapsed() / 1000.0,
                CpuSeconds() - cpu, PeakKiB() / 1024);
    return 0;
}

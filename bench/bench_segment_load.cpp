// Loads the whole segment store the way the program does at start-up: TDataManager opens
// Data/hddata.db with the store key, TLoadMob reads tbl_mob into the segment table on its worker thread.
// Prints the time until the completion handler ran and the peak memory of the process.
//
//   build/bench/bench_segment_load [program folder]   (default: build/bin)

#include "engine/TDataManager.h"
#include "jobs/TLoadMob.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

QByteArray StatusLine(const char* name)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return "?";
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(qsizetype(qstrlen(name))).simplified();
    }
    return "?";
}

// CPU time of the whole process (every thread): on a busy machine it says more than the clock does.
double CpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qputenv("VORKA_APP_DIR", argc > 1 ? QByteArray(argv[1]) : QByteArray(VORKA_BIN_DIR));
    const QString path = TDataManager::StorePath(TDataManager::kStoreName);
    if (!QFile::exists(path)) {
        std::fprintf(stderr, "no segment store at %s (run scripts/setup)\n", qPrintable(path));
        return 1;
    }
    std::printf("store: %s\nbefore: VmHWM %s\n", qPrintable(path), StatusLine("VmHWM:").constData());

    QElapsedTimer clock;
    clock.start();
    const double cpuStart = CpuMilliseconds();
    std::unique_ptr<TSegmentTable> table;
    TDataManager store(TDataManager::kStoreName, TDataManager::StoreKeyLength());
    const qint64 opened = clock.nsecsElapsed();
    auto* loader = new TLoadMob(&store);
    QString error;
    loader->SetOnDone([&](TWorkerThread* worker) {
        error = static_cast<TLoadMob*>(worker)->Error();
        table = static_cast<TLoadMob*>(worker)->TakeTable();
        app.quit();
    });
    loader->Start();
    app.exec();
    const qint64 loaded = clock.nsecsElapsed();
    const double cpu = CpuMilliseconds() - cpuStart;

    const TSegmentTable& segments = *table;
    const TAreaInfo* beijing = segments.GetValues("1380013");
    std::printf(
        "open: %.1f ms\nload (worker start to completion handler): %.1f ms\ntotal: %.1f ms, CPU %.1f ms\n",
        opened / 1e6, (loaded - opened) / 1e6, loaded / 1e6, cpu);
    std::printf("segments: %d\n1380013: %s\n", segments.Count(),
                beijing ? qPrintable(beijing->proi + " / " + beijing->city + " / " + beijing->card)
                        : "not found");
    std::printf("peak memory: VmHWM %s (now VmRSS %s)\n", StatusLine("VmHWM:").constData(),
                StatusLine("VmRSS:").constData());
    if (!error.isEmpty())
        std::printf("load failed: %s\n", qPrintable(error));
    return error.isEmpty() && segments.Count() > 0 ? 0 : 1;
}

// Reads a large .xlsx with the built-in engine, then writes a changed copy. Prints seconds (wall and
// processor) and peak memory (VmHWM) per step.
//
//   bench_workbook [ROWS] [WORKDIR]    a generated sheet (defaults: 1000000, /tmp/vorka-bench); the copy
//                                      gets four text cells in every row and a third of the rows deleted
//   bench_workbook --workbook FILE [WORKDIR]
//                                      an existing workbook (e.g. one of make_batch_workbook.py), left
//                                      as it is; the copy gets what a batch run with repeats removed
//                                      writes: four texts after the last column on most rows, about one
//                                      row in twenty deleted, scattered

#include "sheets/TBuiltinWorkbookEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <vector>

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

// Pages the process was given: on a virtual machine each costs microseconds of system time.
long PageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Four texts after column 6 on every row, a third of the rows deleted.
TSheetChanges GeneratedChanges(qsizetype rows)
{
    TSheetChanges changes;
    changes.sheet = 1;
    changes.firstCol = 4;
    changes.writes.reserve(size_t(rows));
    for (int row = 2; row <= rows; ++row) {
        if (row % 3 == 0) {
            changes.deletedRows.push_back(row);
            continue;
        }
        changes.writes.push_back({row,
                                  {QStringLiteral("广东"), QStringLiteral("广州"), QStringLiteral("移动"),
                                   QStringLiteral("全球通")}});
    }
    return changes;
}

// What removing repeats and adding the lookup writes on a customer list: province, city, carrier and
// card type after the last column on 19 of 20 rows, one row in twenty (a repeat) deleted, and rows
// whose number is unknown left without texts. The texts are shared, as the lookup's results are.
TSheetChanges BatchChanges(const QStringList& sheet)
{
    static const char16_t* const kPlaces[][2] = {{u"广东", u"广州"}, {u"广东", u"深圳"}, {u"浙江", u"杭州"},
                                                 {u"江苏", u"南京"}, {u"四川", u"成都"}, {u"北京", u"北京"},
                                                 {u"湖北", u"武汉"}, {u"山东", u"济南"}};
    static const char16_t* const kCarriers[][2] = {
        {u"移动", u"全球通"}, {u"联通", u"GSM"}, {u"电信", u"CDMA"}};
    std::vector<QStringList> texts;
    for (const auto& place : kPlaces)
        for (const auto& carrier : kCarriers)
            texts.push_back({QString::fromUtf16(place[0]), QString::fromUtf16(place[1]),
                             QString::fromUtf16(carrier[0]), QString::fromUtf16(carrier[1])});
    TSheetChanges changes;
    changes.sheet = 1;
    changes.firstCol = 7;
    changes.writes.reserve(size_t(sheet.size()));
    quint32 state = 12345;
    for (int row = 2; row <= sheet.size(); ++row) {
        state = state * 1664525u + 1013904223u;
        const quint32 draw = (state >> 8) % 100;
        if (draw < 5) {
            changes.deletedRows.push_back(row);
            continue;
        }
        if (draw < 9)
            continue;
        changes.writes.push_back({row, texts[(state >> 16) % texts.size()]});
    }
    return changes;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool existing = argc > 2 && QByteArray(argv[1]) == "--workbook";
    const int rows = !existing && argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int workArg = existing ? 3 : 2;
    const QString work =
        argc > workArg ? QString::fromLocal8Bit(argv[workArg]) : QStringLiteral("/tmp/vorka-bench");
    QDir().mkpath(work);
    QString input;
    QString output;
    if (existing) {
        input = QString::fromLocal8Bit(argv[2]);
        output = work + QStringLiteral("/%1-out.xlsx").arg(QFileInfo(input).completeBaseName());
    } else {
        input = work + QStringLiteral("/rows-%1.xlsx").arg(rows);
        output = work + QStringLiteral("/rows-%1-out.xlsx").arg(rows);
        const QString maker = QStringLiteral(VORKA_BIN_DIR "/../../bench/make_workbook.py");
        if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {maker, QString::number(rows), input}) !=
            0) {
            std::fprintf(stderr, "could not make %s\n", qPrintable(input));
            return 1;
        }
    }

    TBuiltinWorkbookEngine engine;
    QString error;
    QStringList sheet;
    QElapsedTimer timer;
    timer.start();
    double cpu = CpuSeconds();
    long faults = PageFaults();
    if (engine.ReadSheet(input, 1, sheet, error) != EngineResult::Done) {
        std::fprintf(stderr, "read failed: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("read   %d rows: %.2f s (processor %.2f s), peak %ld MiB, %ld page faults\n",
                int(sheet.size()), timer.elapsed() / 1000.0, CpuSeconds() - cpu, PeakKiB() / 1024,
                PageFaults() - faults);

    const TSheetChanges changes = existing ? BatchChanges(sheet) : GeneratedChanges(sheet.size());
    timer.restart();
    cpu = CpuSeconds();
    faults = PageFaults();
    if (engine.WriteCopy(input, changes, output, error) != EngineResult::Done) {
        std::fprintf(stderr, "write failed: %s\n", qPrintable(error));
        return 1;
    }
    std::printf(
        "write  %d rows written, %d deleted: %.2f s (processor %.2f s), peak %ld MiB, %ld page faults\n",
        int(changes.writes.size()), int(changes.deletedRows.size()), timer.elapsed() / 1000.0,
        CpuSeconds() - cpu, PeakKiB() / 1024, PageFaults() - faults);
    return 0;
}

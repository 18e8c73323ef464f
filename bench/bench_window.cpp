// Runs the whole job in the real main window on a large generated workbook (read, look up, filter,
// export) and measures how the window's event loop keeps up meanwhile: a 10 ms timer notes every gap
// between its ticks, and the progress bar's and banner's changes are counted. Prints one line per step,
// with the process's memory (now and its peak so far) at the step's end.
//
//   bench_window [ROWS] [WORKDIR]      (defaults: 1000000, /tmp/vorka-bench)
//
// A last step, "spin", keeps both cores busy with two threads that only count, for as long as the export
// took, and measures the loop the same way: the gaps the machine itself makes when every core is busy,
// beside the export's.
//
// Runs on any Qt platform: QT_QPA_PLATFORM=offscreen, or a real display to watch it. On stderr: every gap
// over 50 ms and every event the window's thread takes 30 ms or more to handle (receiver class, event
// type, nesting), each with how long the thread ran and how long it waited for a core meanwhile, so a
// gap can be told apart as the window's own work or a machine too busy to give it a core.

#include "ConfigSite.h"
#include "app/TResultGrid.h"
#include "app/Tfmmain.h"
#include "base/PubUnit.h"
#include "engine/TFileList.h"
#include "jobs/TJobController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

namespace {

// The calling thread's time on a core and waiting for one, in ms (/proc/thread-self/schedstat).
struct TThreadTimes {
    double running = 0, waiting = 0;
};

TThreadTimes ThreadTimes()
{
    TThreadTimes times;
    if (FILE* stat = std::fopen("/proc/thread-self/schedstat", "r")) {
        unsigned long long running = 0, waiting = 0;
        if (std::fscanf(stat, "%llu %llu", &running, &waiting) == 2)
            times = {double(running) / 1e6, double(waiting) / 1e6};
        std::fclose(stat);
    }
    return times;
}

// The calling thread's time on a core in ms, cheap enough to read around every event.
double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// What the window's thread did between two ticks of the loop watch: the events it handled, summed per
// receiver class and event type, so a gap made of many small events shows what they were; the rest of
// the thread's time on a core in the gap was spent outside any event (code called from outside the
// loop, or the loop's own work).
class GapLedger {
public:
    struct TKind {
        const char* className = nullptr;
        int type = 0;
        int count = 0;
        double wallMs = 0, cpuMs = 0, longestMs = 0;
    };

    void Add(const char* className, int type, double wallMs, double cpuMs)
    {
        auto found = std::find_if(kinds_.begin(), kinds_.end(), [&](const TKind& kind) {
            return kind.type == type && std::strcmp(kind.className, className) == 0;
        });
        if (found == kinds_.end()) {
            kinds_.push_back({className, type});
            found = kinds_.end() - 1;
        }
        ++found->count;
        found->wallMs += wallMs;
        found->cpuMs += cpuMs;
        found->longestMs = std::max(found->longestMs, wallMs);
    }
    void Clear() { kinds_.clear(); }

    // Names the kinds that took most of the gap; `ranMs` is the thread's time on a core in it.
    void Print(double ranMs)
    {
        std::sort(kinds_.begin(), kinds_.end(),
                  [](const TKind& a, const TKind& b) { return a.wallMs > b.wallMs; });
        double eventsCpu = 0;
        for (const TKind& kind : kinds_)
            eventsCpu += kind.cpuMs;
        std::fprintf(stderr, "  in events %.1f ms on a core, outside events %.1f ms\n", eventsCpu,
                     ranMs - eventsCpu);
        for (size_t i = 0; i < std::min<size_t>(kinds_.size(), 6); ++i) {
            const TKind& kind = kinds_[i];
            std::fprintf(stderr, "  %5d x %s type %d: %.1f ms (on a core %.1f, longest %.1f)\n", kind.count,
                         kind.className, kind.type, kind.wallMs, kind.cpuMs, kind.longestMs);
        }
    }

private:
    std::vector<TKind> kinds_;
};

// With BENCH_WINDOW_SAMPLE=1: a thread that looks every millisecond at the window's thread and, when it
// is not on a core or waiting for one, notes where in the kernel it sleeps (its wait channel). A gap in
// which the thread neither ran nor waited then says what it was blocked on: a lock, a page fault behind
// another thread's large unmapping, a disk read ... (sleeping in poll is the loop being idle).
class BlockSampler {
public:
    explicit BlockSampler(pid_t tid) : tid_(tid), thread_([this] { Run(); }) {}
    ~BlockSampler()
    {
        stop_ = true;
        thread_.join();
    }

    // The samples since the last call, most frequent first ("state wait-channel", count).
    std::vector<std::pair<std::string, int>> Take()
    {
        std::map<std::string, int> counts;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            counts.swap(counts_);
        }
        std::vector<std::pair<std::string, int>> sorted(counts.begin(), counts.end());
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return a.second > b.second; });
        return sorted;
    }

private:
    static std::string ReadFirstLine(const std::string& path)
    {
        std::ifstream file(path);
        std::string line;
        std::getline(file, line);
        return line;
    }

    void Run()
    {
        const std::string task = "/proc/self/task/" + std::to_string(tid_);
        while (!stop_) {
            const std::string stat = ReadFirstLine(task + "/stat");
            const size_t close = stat.rfind(')');
            const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
            if (state != 'R') {
                const std::string where = std::string(1, state) + " " + ReadFirstLine(task + "/wchan");
                std::lock_guard<std::mutex> lock(mutex_);
                ++counts_[where];
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    pid_t tid_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<std::string, int> counts_;
    std::thread thread_;
};

std::unique_ptr<BlockSampler>& Sampler()
{
    static std::unique_ptr<BlockSampler> sampler;
    return sampler;
}

GapLedger& Ledger()
{
    static GapLedger ledger;
    return ledger;
}

// Times every event delivered on the window's thread and names the slow ones, with how much of that time
// the thread ran and how much it waited for a core (the rest it was blocked). Every outermost event goes
// to the gap ledger.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        // Read before delivery: the receiver may be deleted by the event.
        const char* className = receiver->metaObject()->className();
        const int type = int(event->type());
        const bool outermost = depth_ == 0;
        const TThreadTimes before = outermost ? ThreadTimes() : TThreadTimes();
        const double cpuBefore = outermost ? ThreadCpuMs() : 0;
        QElapsedTimer clock;
        clock.start();
        ++depth_;
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        const qint64 ns = clock.nsecsElapsed();
        if (outermost)
            Ledger().Add(className, type, double(ns) / 1e6, ThreadCpuMs() - cpuBefore);
        const qint64 ms = ns / 1000000;
        if (ms < kSlowMs)
            return handled;
        if (outermost) {
            const TThreadTimes after = ThreadTimes();
            std::fprintf(stderr, "slow event: %lld ms (ran %.0f, waited for a core %.0f), %s, type %d\n", ms,
                         after.running - before.running, after.waiting - before.waiting, className, type);
        } else {
            std::fprintf(stderr, "  within: %lld ms, %s, type %d, depth %d\n", ms, className, type, depth_);
        }
        return handled;
    }

private:
    static constexpr qint64 kSlowMs = 30;
    int depth_ = 0;
};

// Notes the gaps between ticks of a 10 ms timer: a long gap is a time the window could not react. Each
// long one is told with what the thread did in it (the gap ledger).
class LoopWatch : public QObject {
public:
    LoopWatch()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 gap = clock_.restart();
            const TThreadTimes now = ThreadTimes();
            if (gap > kLongGapMs) {
                timespec at{};
                clock_gettime(CLOCK_MONOTONIC, &at);
                std::fprintf(stderr,
                             "long gap: %lld ms (ran %.0f, waited for a core %.0f), ended at %lld.%03ld s\n",
                             gap, now.running - times_.running, now.waiting - times_.waiting,
                             (long long)at.tv_sec, at.tv_nsec / 1000000);
                Ledger().Print(now.running - times_.running);
                if (Sampler()) {
                    for (const auto& [where, count] : Sampler()->Take())
                        std::fprintf(stderr, "  blocked %4d ms in %s\n", count, where.c_str());
                }
            }
            if (Sampler())
                Sampler()->Take();
            Ledger().Clear();
            times_ = now;
            gaps_.push_back(gap);
        });
    }
    void Begin()
    {
        gaps_.clear();
        Ledger().Clear();
        if (Sampler())
            Sampler()->Take();
        times_ = ThreadTimes();
        clock_.start();
        timer_.start();
    }
    void End() { timer_.stop(); }
    qint64 Max() const { return gaps_.empty() ? 0 : *std::max_element(gaps_.begin(), gaps_.end()); }
    qint64 Percentile(double p) const
    {
        if (gaps_.empty())
            return 0;
        std::vector<qint64> sorted = gaps_;
        std::sort(sorted.begin(), sorted.end());
        return sorted[size_t(p * double(sorted.size() - 1))];
    }
    int Over(qint64 ms) const
    {
        return int(std::count_if(gaps_.begin(), gaps_.end(), [ms](qint64 g) { return g > ms; }));
    }

private:
    static constexpr qint64 kLongGapMs = 50;
    QTimer timer_;
    TThreadTimes times_;
    QElapsedTimer clock_;
    std::vector<qint64> gaps_;
};

// A line of /proc/self/status in MiB ("VmHWM:" the peak, "VmRSS:" now).
long long StatusMiB(const char* name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(qsizetype(std::strlen(name))).trimmed().split(' ').first().toLongLong() / 1024;
    }
    return -1;
}

// Runs the event loop until `done` holds, looking every 5 ms. The loop sleeps between events as the
// program's own loop does; a loop that only polls would keep the window's thread on a core, competing
// with the workers and making its own gaps.
bool WaitFor(const std::function<bool()>& done, int seconds)
{
    QEventLoop loop;
    QTimer check;
    QElapsedTimer clock;
    bool ended = done();
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        ended = done();
        if (ended || clock.elapsed() > seconds * 1000)
            loop.quit();
    });
    clock.start();
    if (!ended) {
        check.start(5);
        loop.exec();
    }
    return ended;
}

} // namespace

int main(int argc, char** argv)
{
    TimedApplication app(argc, argv);
    if (qEnvironmentVariableIntValue("BENCH_WINDOW_SAMPLE") == 1)
        Sampler() = std::make_unique<BlockSampler>(pid_t(syscall(SYS_gettid)));
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const QString work = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/tmp/vorka-bench");
    QDir().mkpath(work);
    const QString input = work + QStringLiteral("/rows-%1.xlsx").arg(rows);
    const QString output = work + QStringLiteral("/rows-%1-window-out.xlsx").arg(rows);
    const QString maker = QStringLiteral(VORKA_BIN_DIR "/../../bench/make_workbook.py");
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {maker, QString::number(rows), input}) != 0) {
        std::fprintf(stderr, "could not make %s\n", qPrintable(input));
        return 1;
    }
    QFile::remove(output);

    // A program folder of its own beside the build's store, so the run leaves nothing in build/bin.
    const QString programDir = work + QStringLiteral("/program");
    QDir().mkpath(programDir);
    QFile::link(QStringLiteral(VORKA_BIN_DIR "/Data"), programDir + QStringLiteral("/Data"));
    QFile::link(QStringLiteral(VORKA_BIN_DIR "/vorka_bridge.py"),
                programDir + QStringLiteral("/vorka_bridge.py"));
    qputenv("VORKA_APP_DIR", QFile::encodeName(programDir));
    // The window ends itself when no service site answers; this one offers nothing newer.
    ConfigSite site;
    QStringList boxes;
    SetMessagePresenter([&boxes](const QString& text, const QString&, quint8) {
        boxes.append(text);
        return IDOK;
    });

    Tfmmain window;
    window.show();
    int barChanges = 0, bannerMoves = 0;
    TJobController& jobs = window.Jobs();
    auto* grid = window.findChild<TResultGrid*>(QStringLiteral("objgrid"));
    auto* banner = window.findChild<QLabel*>(QStringLiteral("lblinfo"));
    QObject::connect(grid->probar, &QProgressBar::valueChanged, [&barChanges] { ++barChanges; });
    QTimer bannerProbe; // the banner's label moves on its own timer; look where it is
    int lastBannerX = banner->x();
    QObject::connect(&bannerProbe, &QTimer::timeout, [&] {
        if (banner->x() != lastBannerX)
            ++bannerMoves;
        lastBannerX = banner->x();
    });
    bannerProbe.start(50);

    LoopWatch watch;
    double lastSeconds = 0;
    std::printf("%-8s %9s %8s %8s %8s %10s %9s %7s %7s %s\n", "step", "seconds", "maxgap", "p99gap", ">100ms",
                "barchanges", "banner", "rssMiB", "peakMiB", "boxes");
    auto step = [&](const char* name, const std::function<void()>& begin, const std::function<bool()>& done) {
        barChanges = bannerMoves = 0;
        const qsizetype boxesBefore = boxes.size();
        QElapsedTimer clock;
        clock.start();
        watch.Begin();
        begin();
        const bool ended = WaitFor(done, 3600);
        watch.End();
        lastSeconds = double(clock.elapsed()) / 1000.0;
        std::printf("%-8s %9.2f %6lldms %6lldms %8d %10d %9d %7lld %7lld %s\n", name,
                    double(clock.elapsed()) / 1000.0, watch.Max(), watch.Percentile(0.99), watch.Over(100),
                    barChanges, bannerMoves, StatusMiB("VmRSS:"), StatusMiB("VmHWM:"),
                    ended ? qPrintable(boxes.mid(boxesBefore).join(QStringLiteral(" | "))) : "did not end");
        std::fflush(stdout);
        return ended;
    };

    const TFileList* record = nullptr;
    bool ok = step(
        "load", [] {}, [&] { return jobs.bModArea(); });
    ok = ok && step(
                   "read",
                   [&] {
                       window.DropFiles({input});
                       record = jobs.At(0);
                   },
                   [&] { return record->State() == TFileState::Read; });
    ok = ok && step(
                   "lookup", [&] { window.btnsearchClick(); },
                   [&] { return record->State() == TFileState::LookedUp && !jobs.Busy(record); });
    ok = ok && step(
                   "filter",
                   [&] {
                       auto* list = window.findChild<QTreeView*>(QStringLiteral("ListFile"));
                       list->selectionModel()->select(list->model()->index(0, 0),
                                                      QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
                       window.SpeedButton3Click();
                   },
                   [&] { return !jobs.Busy(record); });
    ok = ok && step(
                   "export",
                   [&] {
                       QTimer::singleShot(0, [&output] {
                           if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                               dialog->selectFile(output);
                               QMetaObject::invokeMethod(dialog, "accept");
                           }
                       });
                       window.SpeedButton2Click();
                   },
                   [&] { return !jobs.Busy(record); });
    std::vector<std::thread> spinners;
    std::atomic<int> spinning{0};
    ok = ok && step(
                   "spin",
                   [&] {
                       const auto until = std::chrono::steady_clock::now() +
                                          std::chrono::milliseconds(qint64(lastSeconds * 1000));
                       for (int i = 0; i < 2; ++i) {
                           ++spinning;
                           spinners.emplace_back([&spinning, until] {
                               volatile unsigned long long count = 0;
                               while (std::chrono::steady_clock::now() < until)
                                   count = count + 1;
                               --spinning;
                           });
                       }
                   },
                   [&] { return spinning == 0; });
    for (std::thread& spinner : spinners)
        spinner.join();
    SetMessagePresenter(nullptr);
    Sampler().reset();
    return ok ? 0 : 1;
}

// Runs the whole job in the real main window on a large generated workbook (read, look up, filter,
// export) and measures how the window's event loop keeps up meanwhile: a 10 ms timer notes every gap
// between its ticks, and the progress bar's and banner's changes are counted. Prints one line per step,
// with the process's memory (now and its peak so far) at the step's end.
//
//   bench_window [ROWS] [WORKDIR]      (defaults: 1000000, /tmp/vorka-bench)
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
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstring>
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

// Times every event delivered on the window's thread and names the slow ones, with how much of that time
// the thread ran and how much it waited for a core (the rest it was blocked).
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
        const TThreadTimes before = depth_ == 0 ? ThreadTimes() : TThreadTimes();
        QElapsedTimer clock;
        clock.start();
        ++depth_;
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        const qint64 ms = clock.elapsed();
        if (ms < kSlowMs)
            return handled;
        if (depth_ == 0) {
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

// Notes the gaps between ticks of a 10 ms timer: a long gap is a time the window could not react.
class LoopWatch : public QObject {
public:
    LoopWatch()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 gap = clock_.restart();
            const TThreadTimes now = ThreadTimes();
            if (gap > kLongGapMs)
                std::fprintf(stderr, "long gap: %lld ms (ran %.0f, waited for a core %.0f)\n", gap,
                             now.running - times_.running, now.waiting - times_.waiting);
            times_ = now;
            gaps_.push_back(gap);
        });
    }
    void Begin()
    {
        gaps_.clear();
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

bool WaitFor(const std::function<bool()>& done, int seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    TimedApplication app(argc, argv);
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
    SetMessagePresenter(nullptr);
    return ok ? 0 : 1;
}

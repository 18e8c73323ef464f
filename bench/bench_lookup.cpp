// Lookup and duplicate filtering of a million-row file, run through the workers as the program runs
// them. The segment table is the real one, loaded from the program folder's store as at start-up; only
// when the store is missing is a table of the same size and shape made up. Prints wall and CPU time for
// each step, peak memory and the memory of the row list alone.
//
//   build/bench/bench_lookup [rows] [program folder]       (default 1000000, build/bin)
//   build/bench/bench_lookup WORKBOOK [program folder]
//
// Given a workbook, the rows are those its first worksheet reads to, and a copy of the row list is held
// through the lookup as vorka-batch holds one for its tallies, so every extended row gets a new text.

#include "base/TWorkerThread.h"
#include "base/TProgressSignals.h"
#include "engine/TDataManager.h"
#include "jobs/TFilterMob.h"
#include "jobs/TLoadMob.h"
#include "jobs/TSearchData.h"
#include "jobs/TExeclOpr.h"
#include "engine/TFileList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>

#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kSegments = 320000;

struct SegmentTable {
    std::unique_ptr<TSegmentTable> table = std::make_unique<TSegmentTable>(kSegments);
    std::vector<QString> segments;
    std::vector<TAreaInfo> infos; // only for a made-up table; the real one keeps its own records
    bool loaded = false;          // read from the store rather than made up
};

// The real segment table: the store opened with the store key and read by the loader worker.
std::unique_ptr<SegmentTable> LoadSegments()
{
    if (!QFile::exists(TDataManager::StorePath(TDataManager::kStoreName)))
        return nullptr;
    auto result = std::make_unique<SegmentTable>();
    TDataManager store(TDataManager::kStoreName, TDataManager::StoreKeyLength());
    QEventLoop loop;
    auto* loader = new TLoadMob(&store);
    loader->SetOnDone([&loop, &result](TWorkerThread* done) {
        result->table = static_cast<TLoadMob*>(done)->TakeTable();
        loop.quit();
    });
    loader->Start();
    loop.exec();
    if (result->table->Count() == 0)
        return nullptr;
    result->loaded = true;
    result->segments.reserve(size_t(result->table->Count()));
    for (int i = 0; i < result->table->Count(); ++i)
        result->segments.push_back(result->table->Keys(i));
    return result;
}

// A made-up table of the real size and shape: seven-digit segments under the usual three-digit prefixes,
// short province, city and card texts shared the way the loader shares them.
std::unique_ptr<SegmentTable> MakeSegments(QRandomGenerator& random)
{
    static const char16_t* const provinces[] = {
        u"北京", u"天津", u"河北", u"山西", u"内蒙古", u"辽宁", u"吉林", u"黑龙江", u"上海", u"江苏", u"浙江",
        u"安徽", u"福建", u"江西", u"山东", u"河南",   u"湖北", u"湖南", u"广东",   u"广西", u"海南", u"重庆",
        u"四川", u"贵州", u"云南", u"西藏", u"陕西",   u"甘肃", u"青海", u"宁夏",   u"新疆"};
    static const char16_t* const cards[] = {u"移动全球通卡", u"移动神州行卡",   u"联通如意通卡",
                                            u"电信天翼卡",   u"移动动感地带卡", u"联通世界风卡"};
    QStringList provinceTexts, cityTexts, cardTexts;
    for (const char16_t* p : provinces)
        provinceTexts.append(QString::fromUtf16(p));
    for (int c = 0; c < 340; ++c)
        cityTexts.append(provinceTexts[c % provinceTexts.size()] + QString::number(c / provinceTexts.size()) +
                         QStringLiteral("市"));
    for (const char16_t* c : cards)
        cardTexts.append(QString::fromUtf16(c));

    auto result = std::make_unique<SegmentTable>();
    result->segments.reserve(kSegments);
    result->infos.reserve(kSegments);
    static const int prefixes[] = {130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 145, 147,
                                   150, 151, 152, 153, 155, 156, 157, 158, 159, 170, 176, 177,
                                   178, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 199};
    QSet<int> used;
    while (int(result->segments.size()) < kSegments) {
        const int prefix = prefixes[random.bounded(int(std::size(prefixes)))];
        const int segment = prefix * 10000 + random.bounded(10000);
        if (used.contains(segment))
            continue;
        used.insert(segment);
        const int city = random.bounded(int(cityTexts.size()));
        TAreaInfo info;
        info.zone = QString::number(segment);
        info.proi = provinceTexts[city % provinceTexts.size()];
        info.city = cityTexts[city];
        info.card = cardTexts[random.bounded(int(cardTexts.size()))];
        result->segments.push_back(info.zone);
        result->infos.push_back(std::move(info));
    }
    for (TAreaInfo& info : result->infos)
        result->table->Add(info.zone, &info);
    return result;
}

// A name, an 11-digit number and a note per row; about a third of the numbers repeat an earlier one,
// about one in twenty has no known segment (prefix 100 is no mobile prefix), every other number lies in
// a segment of the table.
QStringList MakeRows(int count, const SegmentTable& segments, QRandomGenerator& random)
{
    QStringList rows;
    rows.reserve(count + 1);
    rows.append(QStringLiteral("姓名\t手机号码\t备注"));
    std::vector<qint64> numbers;
    numbers.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        qint64 number;
        if (!numbers.empty() && random.bounded(3) == 0) {
            number = numbers[random.bounded(quint32(numbers.size()))];
        } else if (random.bounded(20) == 0) {
            number = 10000000000LL + random.bounded(100000000);
        } else {
            const QString& segment = segments.segments[random.bounded(quint32(segments.segments.size()))];
            number = segment.toLongLong() * 10000 + random.bounded(10000);
        }
        numbers.push_back(number);
        rows.append(QStringLiteral("客户%1\t%2\t备注%3").arg(i + 1).arg(number).arg(random.bounded(1000)));
    }
    return rows;
}

// Makes the rows on a worker thread of their own, as the reading worker makes a file's rows.
class TMakeRows : public TWorkerThread {
public:
    TMakeRows(QStringList& rows, int count, const SegmentTable& segments, QRandomGenerator& random)
        : rows_(rows), count_(count), segments_(segments), random_(random)
    {
    }

protected:
    void Execute() override { rows_ = MakeRows(count_, segments_, random_); }

private:
    QStringList& rows_;
    int count_;
    const SegmentTable& segments_;
    QRandomGenerator& random_;
};

// Bytes held by the row list: its array plus every row's text block (header, characters and null),
// wherever the block was made.
qint64 RowListBytes(const QStringList& rows)
{
    qint64 bytes = qint64(rows.capacity()) * qint64(sizeof(QString));
    for (const QString& row : rows) {
        if (row.capacity() > 0)
            bytes += qint64(sizeof(QArrayData)) + (row.capacity() + 1) * qint64(sizeof(char16_t));
    }
    return bytes;
}

qint64 StatusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

struct Times {
    double wall = 0;
    double user = 0;   // the waiting main thread adds next to nothing
    double system = 0; // mostly first touches of fresh memory
    long faults = 0;   // minor page faults: first touches of fresh pages
};

Times CpuNow()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {0, seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_minflt};
}

// Starts the worker as the main window does and waits for its completion handler.
// `done` takes what the worker hands back.
Times Run(TWorkerThread* worker, const std::function<void(TWorkerThread*)>& done = {})
{
    QEventLoop loop;
    worker->SetOnDone([&loop, &done](TWorkerThread* ended) {
        if (done)
            done(ended);
        loop.quit();
    });
    const Times before = CpuNow();
    QElapsedTimer timer;
    timer.start();
    worker->Start();
    loop.exec();
    const Times after = CpuNow();
    return {double(timer.nsecsElapsed()) / 1e9, after.user - before.user, after.system - before.system,
            after.faults - before.faults};
}

void Report(const char* step, const Times& t, int rows)
{
    std::printf("%s: %.3f s wall (cpu user %.3f s, system %.3f s, %ld page faults), %.0f rows/s\n", step,
                t.wall, t.user, t.system, t.faults, rows / t.wall);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray first = argc > 1 ? QByteArray(argv[1]) : QByteArray("1000000");
    const bool fromWorkbook = first.endsWith(".xlsx") || first.endsWith(".xls");
    int count = fromWorkbook ? 0 : first.toInt();
    qputenv("VORKA_APP_DIR", argc > 2 ? QByteArray(argv[2]) : QByteArray(VORKA_BIN_DIR));
    QRandomGenerator random(20261216);

    TProgressSignals window(TProgressSignals::TPositions::Every);
    int messages = 0;
    const auto countMessage = [&messages] { ++messages; };
    QObject::connect(&window, &TProgressSignals::Started, countMessage);
    QObject::connect(&window, &TProgressSignals::Position, countMessage);
    QObject::connect(&window, &TProgressSignals::Ended, countMessage);

    QElapsedTimer timer;
    timer.start();
    auto segments = LoadSegments();
    if (!segments)
        std::printf("no segment store at %s: a made-up table stands in (run scripts/setup)\n",
                    qPrintable(TDataManager::StorePath(TDataManager::kStoreName)));
    if (!segments)
        segments = MakeSegments(random);
    std::printf("segment table (%s): %d segments in %.2f s, VmRSS %lld MiB\n",
                segments->loaded ? "store" : "made up", segments->table->Count(),
                double(timer.elapsed()) / 1000, StatusKiB("VmRSS:") / 1024);

    TRecordData file;
    const auto takeBack = [&file](auto* worker) {
        return [&file](TWorkerThread* ended) {
            file = static_cast<std::remove_pointer_t<decltype(worker)>*>(ended)->TakeData();
        };
    };
    // The rows come from a worker that has ended, as a file's rows come from its reading worker, so the
    // texts the lookup replaces go back to that worker's heap.
    QStringList rowsAsRead;
    if (fromWorkbook) {
        auto* reader = new TExeclOpr(QString::fromLocal8Bit(first), false);
        reader->SetFixedSheet(1);
        const Times reading = Run(reader, takeBack(reader));
        count = int(file.SLData.size()) - 1;
        Report("reading", reading, count);
        rowsAsRead = file.SLData;
    } else {
        Run(new TMakeRows(file.SLData, count, *segments, random));
    }
    std::printf("row list: %d rows, %.1f MiB\n", count, double(RowListBytes(file.SLData)) / (1 << 20));

    auto* lookupWorker = new TSearchData(window.Poster(), std::move(file), segments->table.get());
    const Times lookup = Run(lookupWorker, takeBack(lookupWorker));
    Report("lookup", lookup, count);
    std::printf("  %d results, number column %d\n", file.objdata->Count(), file.iMobCol);
    std::printf("row list after lookup: %.1f MiB, peak memory so far %lld MiB\n",
                double(RowListBytes(file.SLData)) / (1 << 20), StatusKiB("VmHWM:") / 1024);

    auto* filterWorker = new TFilterMob(window.Poster(), std::move(file));
    const Times filter = Run(filterWorker, takeBack(filterWorker));
    Report("filter", filter, count);
    std::printf("  %d rows removed, %lld rows left\n", file.objFilter->Count(), qint64(file.SLData.size()));
    std::printf("row list after filter: %.1f MiB\n", double(RowListBytes(file.SLData)) / (1 << 20));
    std::printf("messages: %d\npeak memory (VmHWM): %lld MiB\n", messages, StatusKiB("VmHWM:") / 1024);
    return 0;
}

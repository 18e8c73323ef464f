#include "sheets/TSheetRowRuns.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

inline bool IsSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

inline bool IsNameChar(char c)
{
    return !IsSpace(c) && c != '<' && c != '>' && c != '/' && c != '=' && c != '"' && c != '\'';
}

// A part whose markup before the cell data is this long is read in one piece.
constexpr qsizetype kMaxHead = 8 << 20;
// Cell data held while no row to cut before has come, before the part is read in one piece instead.
constexpr size_t kMaxPending = 16 << 20;

} // namespace

TSheetRowRuns::TSheetRowRuns(THandler& handler, size_t runBytes)
    : handler(handler), runBytes(runBytes), mode(runBytes > 0 ? Mode::Head : Mode::Whole)
{
}

TSheetRowRuns::~TSheetRowRuns()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    for (std::thread& worker : workers)
        worker.join();
}

bool TSheetRowRuns::Feed(const char* data, size_t size, bool last)
{
    if (bFailed)
        return false;
    switch (mode) {
    case Mode::Head:
        return FeedHead(data, size, last);
    case Mode::Rows:
        return FeedRows(data, size, last);
    case Mode::Whole:
        break;
    }
    bFailed = !handler.FeedMarkup(data, size, last);
    return !bFailed;
}

bool TSheetRowRuns::ToWhole(const char* data, size_t size, bool last)
{
    mode = Mode::Whole;
    bFailed = !handler.FeedMarkup(data, size, last);
    return !bFailed;
}

bool TSheetRowRuns::FeedHead(const char* data, size_t size, bool last)
{
    head.append(data, qsizetype(size));
    // The start tag of the cell data: "<sheetData" or "<x:sheetData", then a blank or the tag's end.
    const std::string_view text(head.constData(), size_t(head.size()));
    bool waiting = false; // a start tag that the next piece ends
    for (size_t at = text.find("sheetData", headSearch); at != std::string_view::npos;
         at = text.find("sheetData", at + 1)) {
        size_t open = at; // where the name starts, prefix included
        if (open > 0 && text[open - 1] == ':') {
            --open;
            while (open > 0 && IsNameChar(text[open - 1]))
                --open;
        }
        if (open == 0 || text[open - 1] != '<')
            continue;
        const size_t close = at + 9 < text.size() ? text.find('>', at + 9) : std::string_view::npos;
        if (close == std::string_view::npos) {
            headSearch = open - 1;
            waiting = true;
            break;
        }
        const char after = text[at + 9];
        if (!IsSpace(after) && after != '>' && after != '/')
            continue;
        const size_t end = close + 1;
        const QByteArray prefix = head.mid(qsizetype(open), qsizetype(at - open));
        QByteArray rest = head.mid(qsizetype(end));
        const bool empty = text[close - 1] == '/';
        if (!handler.FeedMarkup(head.constData(), end, false)) {
            bFailed = true;
            return false;
        }
        head = QByteArray();
        if (empty || !handler.InsideCellData())
            return ToWhole(rest.constData(), size_t(rest.size()), last);
        mode = Mode::Rows;
        rowTag = "<" + prefix + "row";
        endTag = "</" + prefix + "sheetData";
        rows = std::move(rest); // grows as rows come: a small sheet takes no run's room
        return FeedRows(nullptr, 0, last);
    }
    if (!waiting && head.size() >= 9)
        headSearch = size_t(head.size() - 9);
    if (last || head.size() > kMaxHead) {
        const QByteArray all = std::move(head);
        return ToWhole(all.constData(), size_t(all.size()), last);
    }
    return true;
}

size_t TSheetRowRuns::FindCut(int& row)
{
    // The last row start that states its number, past the beginning: "<row" then attributes, one of
    // them r="N". What an earlier search went through is not searched again, but for a tag that the
    // bytes ended in.
    const char* begin = rows.constData();
    const size_t tagSize = size_t(rowTag.size());
    size_t limit = size_t(rows.size());
    const size_t floor = cutFloor;
    cutFloor = size_t(rows.size()) > tagSize ? size_t(rows.size()) - tagSize : 0;
    // Only bytes from `floor` on are searched: a gap, a row or a cell far longer than a run would
    // otherwise be searched again with every piece that streams in.
    while (limit > floor + 1) {
        const std::string_view text(begin + floor, limit - floor);
        const size_t found = text.rfind(std::string_view(rowTag.constData(), tagSize));
        if (found == std::string_view::npos || floor + found == 0)
            return 0;
        const size_t at = floor + found;
        limit = at;
        const char* p = begin + at + tagSize;
        const char* end = begin + rows.size();
        if (p >= end || !IsSpace(*p))
            continue;
        const char* close = static_cast<const char*>(std::memchr(p, '>', size_t(end - p)));
        if (!close) {
            cutFloor = at;
            continue;
        }
        for (const char* q = p; q + 3 < close; ++q) {
            if (IsSpace(q[0]) && q[1] == 'r' && (q[2] == '=' || IsSpace(q[2]))) {
                const char* v = q + 2;
                while (v < close && IsSpace(*v))
                    ++v;
                if (v == close || *v != '=')
                    break;
                ++v;
                while (v < close && IsSpace(*v))
                    ++v;
                if (v == close || (*v != '"' && *v != '\''))
                    break;
                ++v;
                int number = 0;
                const char* digits = v;
                while (v < close && *v >= '0' && *v <= '9' && v - digits < 8)
                    number = number * 10 + (*v++ - '0');
                if (v == digits || v == close || (*v != '"' && *v != '\'') || number < 1)
                    break;
                row = number;
                return at;
            }
        }
    }
    return 0;
}

bool TSheetRowRuns::FeedRows(const char* data, size_t size, bool last)
{
    rows.append(data, qsizetype(size));
    if (size_t(rows.size()) >= runBytes) {
        int next = 0;
        const size_t cut = FindCut(next);
        if (cut > 0) {
            QByteArray rest(rows.constData() + cut, rows.size() - qsizetype(cut));
            rows.truncate(qsizetype(cut));
            Dispatch(std::move(rows), next);
            rows = std::move(rest);
            cutFloor = 0;
            rows.reserve(qsizetype(runBytes + runBytes / 4));
            firstRow = next;
        }
    }
    // A stretch far longer than a run with no row to cut before (a gap of blanks, one huge row) would be
    // held whole here; before any run went out, the whole-part scanner takes it instead, piece by piece.
    // After runs it fails, as a cut inside a comment does: the caller goes through the part in one piece.
    if (!last && size_t(rows.size()) > std::max<size_t>(16 * runBytes, kMaxPending)) {
        if (bUsedRuns) {
            bFailed = true;
            return false;
        }
        const QByteArray all = std::move(rows);
        rows = QByteArray();
        return ToWhole(all.constData(), size_t(all.size()), false);
    }
    if (!last)
        return Collect(maxInFlight);
    if (!bUsedRuns) {
        // Cell data smaller than a run: the whole-part scanner reads it on this thread.
        const QByteArray all = std::move(rows);
        return ToWhole(all.constData(), size_t(all.size()), true);
    }
    // The cell data ends at its end tag; what follows goes to the whole-part scanner.
    const std::string_view text(rows.constData(), size_t(rows.size()));
    size_t end = text.find(std::string_view(endTag.constData(), size_t(endTag.size())));
    while (end != std::string_view::npos && end + size_t(endTag.size()) < text.size() &&
           !IsSpace(text[end + size_t(endTag.size())]) && text[end + size_t(endTag.size())] != '>')
        end = text.find(std::string_view(endTag.constData(), size_t(endTag.size())), end + 1);
    if (end == std::string_view::npos) {
        bFailed = true;
        return false;
    }
    QByteArray tail(rows.constData() + end, rows.size() - qsizetype(end));
    rows.truncate(qsizetype(end));
    Dispatch(std::move(rows), 0);
    if (!Collect(0))
        return false;
    bFailed = !handler.FeedMarkup(tail.constData(), size_t(tail.size()), true);
    return !bFailed;
}

void TSheetRowRuns::Dispatch(QByteArray xml, int endRow)
{
    std::unique_ptr<TRun> run = handler.NewRun();
    run->xml = std::move(xml);
    run->firstRow = firstRow;
    run->endRow = endRow;
    std::lock_guard lock(mutex);
    if (workers.empty()) {
        const size_t threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
        maxInFlight = threads * 2 + 1;
        for (size_t i = 0; i < threads; ++i)
            workers.emplace_back([this] { Work(); });
    }
    bUsedRuns = true;
    jobs.push_back({std::move(run), false});
    changed.notify_all();
}

bool TSheetRowRuns::Collect(size_t keep)
{
    std::unique_lock lock(mutex);
    while (!jobs.empty() && !bFailed && (jobs.front().scanned || jobs.size() > keep)) {
        changed.wait(lock, [this] { return jobs.front().scanned; });
        std::unique_ptr<TRun> run = std::move(jobs.front().run);
        jobs.pop_front();
        --nextToScan;
        lock.unlock();
        bFailed = !run->ok || !handler.JoinRun(*run);
        run.reset();
        lock.lock();
    }
    return !bFailed;
}

void TSheetRowRuns::Work()
{
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return stopping || nextToScan < jobs.size(); });
        if (stopping)
            return;
        TJob& job = jobs[nextToScan++];
        TRun& run = *job.run;
        lock.unlock();
        try {
            handler.ScanRun(run);
        } catch (...) { // out of memory: the run fails, the part is read again in one piece
            run.ok = false;
        }
        lock.lock();
        job.scanned = true;
        changed.notify_all();
    }
}

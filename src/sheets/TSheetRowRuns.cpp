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
// Runs smaller than this are scanned on the calling thread as they are cut: starting threads for them
// costs more than scanning them.
constexpr size_t kThreadedRunBytes = 64 << 10;

void ScanRun(const TSheetRowRuns::THandler& handler, TSheetRowRuns::TRun& run)
{
    try {
        handler.ScanRun(run);
    } catch (...) { // out of memory: the run fails, the part is read again in one piece
        run.ok = false;
    }
}

} // namespace

TSheetRowRuns::TSheetRowRuns(THandler& handler, size_t runBytes)
    : handler_(handler), runBytes_(runBytes), mode_(runBytes > 0 ? Mode::Head : Mode::Whole)
{
}

TSheetRowRuns::~TSheetRowRuns()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

bool TSheetRowRuns::Feed(const char* data, size_t size, bool last)
{
    if (failed_)
        return false;
    switch (mode_) {
    case Mode::Head:
        return FeedHead(data, size, last);
    case Mode::Rows:
        return FeedRows(data, size, last);
    case Mode::Whole:
        break;
    }
    failed_ = !handler_.FeedMarkup(data, size, last);
    return !failed_;
}

bool TSheetRowRuns::ToWhole(const char* data, size_t size, bool last)
{
    mode_ = Mode::Whole;
    failed_ = !handler_.FeedMarkup(data, size, last);
    return !failed_;
}

bool TSheetRowRuns::FeedHead(const char* data, size_t size, bool last)
{
    head_.append(data, qsizetype(size));
    // The start tag of the cell data: "<sheetData" or "<x:sheetData", then a blank or the tag's end.
    const std::string_view text(head_.constData(), size_t(head_.size()));
    bool waiting = false; // a start tag that the next piece ends
    for (size_t at = text.find("sheetData", headSearch_); at != std::string_view::npos;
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
            headSearch_ = open - 1;
            waiting = true;
            break;
        }
        const char after = text[at + 9];
        if (!IsSpace(after) && after != '>' && after != '/')
            continue;
        const size_t end = close + 1;
        const QByteArray prefix = head_.mid(qsizetype(open), qsizetype(at - open));
        QByteArray rest = head_.mid(qsizetype(end));
        const bool empty = text[close - 1] == '/';
        if (!handler_.FeedMarkup(head_.constData(), end, false)) {
            failed_ = true;
            return false;
        }
        head_ = QByteArray();
        if (empty || !handler_.InsideCellData())
            return ToWhole(rest.constData(), size_t(rest.size()), last);
        mode_ = Mode::Rows;
        rowTag_ = "<" + prefix + "row";
        endTag_ = "</" + prefix + "sheetData";
        rows_ = std::move(rest); // grows as rows come: a small sheet takes no run's room
        return FeedRows(nullptr, 0, last);
    }
    if (!waiting && head_.size() >= 9)
        headSearch_ = size_t(head_.size() - 9);
    if (last || head_.size() > kMaxHead) {
        const QByteArray all = std::move(head_);
        return ToWhole(all.constData(), size_t(all.size()), last);
    }
    return true;
}

size_t TSheetRowRuns::FindCut(int& row, bool& counted)
{
    // The last row start that states its number, past the beginning: "<row" then attributes, one of
    // them r="N". What an earlier search went through is not searched again, but for a tag that the
    // bytes ended in. Where no row states its number, the last whole row start is taken and its number
    // counted from the rows before it.
    const char* begin = rows_.constData();
    const size_t tagSize = size_t(rowTag_.size());
    size_t limit = size_t(rows_.size());
    const size_t floor = cutFloor_;
    cutFloor_ = size_t(rows_.size()) > tagSize ? size_t(rows_.size()) - tagSize : 0;
    size_t unnumbered = 0; // the last whole row start without r
    counted = false;
    // Only bytes from `floor` on are searched: a gap, a row or a cell far longer than a run would
    // otherwise be searched again with every piece that streams in.
    while (limit > floor + 1) {
        const std::string_view text(begin + floor, limit - floor);
        const size_t found = text.rfind(std::string_view(rowTag_.constData(), tagSize));
        if (found == std::string_view::npos || floor + found == 0)
            break;
        const size_t at = floor + found;
        limit = at;
        const char* p = begin + at + tagSize;
        const char* end = begin + rows_.size();
        if (p >= end || (!IsSpace(*p) && *p != '>'))
            continue;
        const char* close = static_cast<const char*>(std::memchr(p, '>', size_t(end - p)));
        if (!close) {
            cutFloor_ = at;
            continue;
        }
        bool stated = false;
        for (const char* q = p; q + 3 < close && !stated; ++q) {
            if (IsSpace(q[0]) && q[1] == 'r' && (q[2] == '=' || IsSpace(q[2]))) {
                stated = true; // a damaged number is no place to cut, nor a row to count from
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
        if (!stated && unnumbered == 0)
            unnumbered = at;
    }
    if (unnumbered == 0)
        return 0;
    // Every row start before it is one row; a row start inside a comment would count one too many,
    // which the run's scan finds, as it must end right before the row counted here.
    int before = 0;
    const std::string_view text(begin, unnumbered);
    for (size_t at = text.find(std::string_view(rowTag_.constData(), tagSize)); at != std::string_view::npos;
         at = text.find(std::string_view(rowTag_.constData(), tagSize), at + tagSize)) {
        const char next = at + tagSize < text.size() ? text[at + tagSize] : '>';
        before += IsSpace(next) || next == '>' || next == '/';
    }
    row = std::max(firstRow_, 1) + before;
    counted = true;
    return unnumbered;
}

bool TSheetRowRuns::FeedRows(const char* data, size_t size, bool last)
{
    rows_.append(data, qsizetype(size));
    if (size_t(rows_.size()) >= runBytes_) {
        int next = 0;
        bool counted = false;
        const size_t cut = FindCut(next, counted);
        if (cut > 0) {
            QByteArray rest = SpareBuffer();
            rest.reserve(qsizetype(runBytes_ + runBytes_ / 4));
            rest.append(rows_.constData() + cut, rows_.size() - qsizetype(cut));
            rows_.truncate(qsizetype(cut));
            Dispatch(std::move(rows_), next, counted);
            rows_ = std::move(rest);
            cutFloor_ = 0;
            firstRow_ = next;
        }
    }
    // A stretch far longer than a run with no row to cut before (a gap of blanks, one huge row) would be
    // held whole here; before any run went out, the whole-part scanner takes it instead, piece by piece.
    // After runs it fails, as a cut inside a comment does: the caller goes through the part in one piece.
    if (!last && size_t(rows_.size()) > std::max<size_t>(16 * runBytes_, kMaxPending)) {
        if (usedRuns_) {
            failed_ = true;
            return false;
        }
        const QByteArray all = std::move(rows_);
        rows_ = QByteArray();
        return ToWhole(all.constData(), size_t(all.size()), false);
    }
    if (!last)
        return Collect(maxInFlight_);
    if (!usedRuns_) {
        // Cell data smaller than a run: the whole-part scanner reads it on this thread.
        const QByteArray all = std::move(rows_);
        return ToWhole(all.constData(), size_t(all.size()), true);
    }
    // The cell data ends at its end tag; what follows goes to the whole-part scanner.
    const std::string_view text(rows_.constData(), size_t(rows_.size()));
    size_t end = text.find(std::string_view(endTag_.constData(), size_t(endTag_.size())));
    while (end != std::string_view::npos && end + size_t(endTag_.size()) < text.size() &&
           !IsSpace(text[end + size_t(endTag_.size())]) && text[end + size_t(endTag_.size())] != '>')
        end = text.find(std::string_view(endTag_.constData(), size_t(endTag_.size())), end + 1);
    if (end == std::string_view::npos) {
        failed_ = true;
        return false;
    }
    QByteArray tail(rows_.constData() + end, rows_.size() - qsizetype(end));
    rows_.truncate(qsizetype(end));
    Dispatch(std::move(rows_), 0, false);
    if (!Collect(0))
        return false;
    failed_ = !handler_.FeedMarkup(tail.constData(), size_t(tail.size()), true);
    return !failed_;
}

QByteArray TSheetRowRuns::SpareBuffer()
{
    if (spare_.empty())
        return QByteArray();
    QByteArray buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
}

void TSheetRowRuns::Dispatch(QByteArray xml, int endRow, bool endCounted)
{
    std::unique_ptr<TRun> run = handler_.NewRun();
    run->xml = std::move(xml);
    run->firstRow = firstRow_;
    run->endRow = endRow;
    run->endCounted = endCounted;
    const bool here = runBytes_ < kThreadedRunBytes;
    if (here)
        ScanRun(handler_, *run);
    std::lock_guard lock(mutex_);
    if (here)
        ++nextToScan_;
    else if (workers_.empty()) {
        const size_t threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
        maxInFlight_ = threads * 2 + 1;
        for (size_t i = 0; i < threads; ++i)
            workers_.emplace_back([this] { Work(); });
    }
    usedRuns_ = true;
    jobs_.push_back({std::move(run), here});
    changed_.notify_all();
}

bool TSheetRowRuns::Collect(size_t keep)
{
    std::unique_lock lock(mutex_);
    while (!jobs_.empty() && !failed_ && (jobs_.front().scanned || jobs_.size() > keep)) {
        changed_.wait(lock, [this] { return jobs_.front().scanned; });
        std::unique_ptr<TRun> run = std::move(jobs_.front().run);
        jobs_.pop_front();
        --nextToScan_;
        lock.unlock();
        failed_ = !run->ok || !handler_.JoinRun(*run);
        // The run's bytes make room for a later run: fresh memory for every run costs a page fault
        // for every page it fills.
        if (spare_.size() < maxInFlight_ && run->xml.capacity() >= qsizetype(runBytes_)) {
            run->xml.resize(0);
            spare_.push_back(std::move(run->xml));
        }
        run.reset();
        lock.lock();
    }
    return !failed_;
}

void TSheetRowRuns::Work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || nextToScan_ < jobs_.size(); });
        if (stopping_)
            return;
        TJob& job = jobs_[nextToScan_++];
        TRun& run = *job.run;
        lock.unlock();
        ScanRun(handler_, run);
        lock.lock();
        job.scanned = true;
        changed_.notify_all();
    }
}

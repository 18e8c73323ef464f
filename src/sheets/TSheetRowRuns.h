#pragma once

// Cuts the cell data of a worksheet part into runs of whole rows while the part streams in, scans the
// runs on worker threads and joins their results in order on the calling thread: a big sheet is read
// or rewritten on every processor. The markup around the cell data (up to and including the start tag
// of <sheetData>, and from its end tag on) goes to the caller's scanner of the whole part.
//
// A run is cut before a row that states its number, so that each run knows where it starts and where
// the next one does; where rows state none, before a row whose number is counted from the rows before
// it, and the run's scan must then end right before that row. A cut can still land inside a comment or a
// CDATA section that holds a row's markup; the run then fails to scan as a damaged part would, and the caller
// goes through the part again in one piece (UsedRuns() tells whether that can help).

#include <QByteArray>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TSheetRowRuns {
public:
    struct TRun {
        virtual ~TRun() = default;
        QByteArray xml;   // whole rows, inside <worksheet><sheetData>; left to the caller after the scan
        int firstRow = 0; // number of its first row; 0 for the first run, which may start anywhere
        int endRow = 0;   // number of the next run's first row; 0 for the last run
        bool endCounted =
            false;       // endRow was counted, not stated: the scan fails unless its last row is endRow - 1
        bool ok = false; // set by the scan
    };

    class THandler {
    public:
        virtual ~THandler() = default;
        // The markup outside the cell data, in order; false stops.
        virtual bool FeedMarkup(const char* data, size_t size, bool last) = 0;
        // Asked after the start tag of <sheetData> was fed: the scanner stands inside it.
        virtual bool InsideCellData() const = 0;
        virtual std::unique_ptr<TRun> NewRun() const = 0;
        // On a worker thread, any number at once: scans `run.xml` and keeps the result in the run.
        virtual void ScanRun(TRun& run) const = 0;
        // On the calling thread, run after run in the part's order; false stops.
        virtual bool JoinRun(TRun& run) = 0;
    };

    // Runs of about `runBytes` bytes; 0 hands the whole part to FeedMarkup().
    TSheetRowRuns(THandler& handler, size_t runBytes);
    ~TSheetRowRuns();
    TSheetRowRuns(const TSheetRowRuns&) = delete;
    TSheetRowRuns& operator=(const TSheetRowRuns&) = delete;

    bool Feed(const char* data, size_t size, bool last);
    bool UsedRuns() const { return usedRuns_; }

    // The size that pays for the threads: about a megabyte of rows.
    static constexpr size_t kRunBytes = 1 << 20;

private:
    enum class Mode { Head, Rows, Whole };
    struct TJob {
        std::unique_ptr<TRun> run;
        bool scanned = false;
    };

    bool FeedHead(const char* data, size_t size, bool last);
    bool FeedRows(const char* data, size_t size, bool last);
    bool ToWhole(const char* data, size_t size, bool last);
    size_t FindCut(int& row, bool& counted);
    QByteArray SpareBuffer(); // the bytes of a joined run, emptied, or a new array
    void Dispatch(QByteArray xml, int endRow, bool endCounted);
    bool Collect(size_t keep);
    void Work();

    THandler& handler_;
    const size_t runBytes_;
    Mode mode_;
    QByteArray head_;               // the part up to the cell data, until its start tag is found
    size_t headSearch_ = 0;         // where to look for it next
    QByteArray rows_;               // rows not yet in a run
    std::vector<QByteArray> spare_; // joined runs' bytes, for the next runs (calling thread only)
    QByteArray rowTag_;             // "<row" with the sheet's prefix
    QByteArray endTag_;             // "</sheetData" with the sheet's prefix
    int firstRow_ = 0;              // number of the first row in `rows_`
    size_t cutFloor_ = 0;           // no cut before this in `rows_` but what was searched already
    bool usedRuns_ = false;
    bool failed_ = false;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<TJob> jobs_; // dispatched, not yet joined, in order
    size_t nextToScan_ = 0; // index into `jobs_`
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    size_t maxInFlight_ = 4;
};

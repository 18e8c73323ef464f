#pragma once

// Streams one worksheet part into row texts: cells joined by tabs as a person sees them, missing rows
// and cells left empty, every row padded to the sheet's last used column (as a spreadsheet's own text
// export writes it), rows up to the last row that holds a value. A big sheet is read in runs of rows on
// every processor (TSheetRowRuns).

#include "sheets/TCellStyles.h"
#include "sheets/TSharedStrings.h"
#include "sheets/TSheetRowRuns.h"
#include "sheets/TWorkbookEngine.h"
#include "base/TXmlScanner.h"

#include <QByteArray>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TXlsxSheetReader : private TXmlScanner, private TSheetRowRuns::THandler {
public:
    // The memory the rows of one sheet may take, as they are read and once padded. Memory grows with
    // the rows kept, not with the markup, so this holds a reading (with the shared text and the parts
    // in flight) under 1 GB; a sheet with more is refused in words as soon as it passes.
    static constexpr qint64 kMaxKeptBytes = qint64(512) << 20;

    // `runBytes` 0 reads the part on the calling thread alone.
    TXlsxSheetReader(const TSharedStrings& strings, const TCellStyles& styles, bool date1904,
                     QStringList& rows, size_t runBytes = TSheetRowRuns::kRunBytes);

    // Before the first piece: data rows are cut to their number cells as they are read (TNumberRowsCut);
    // Finish() fills in `cut`, which must outlive the reading.
    void CutNumberRows(TNumberRowsCut& cut);
    // Feeds the next piece of the part; `last` on the final piece. False on a damaged part.
    bool Feed(const char* data, size_t size, bool last);
    // Whether rows were read in runs: then a failure may come from a cut between rows that fell into a
    // comment, and reading the part again in one piece tells.
    bool UsedRuns() const { return runs_ && runs_->UsedRuns(); }
    // After the last piece: pads the rows and drops trailing empty ones; false when the padded rows
    // would be too large to hold (ErrorText() tells).
    bool Finish();
    using TXmlScanner::ErrorText;

    using TSink = std::function<bool(const char*, size_t)>;
    // Reads a whole part: `stream` hands its bytes to the sink piece by piece and answers false when
    // the part cannot be read; it is called a second time when the part must be read in one piece.
    // `reason`, when given, gets why the part could not be read.
    static bool Read(const std::function<bool(const TSink&)>& stream, const TSharedStrings& strings,
                     const TCellStyles& styles, bool date1904, QStringList& rows,
                     size_t runBytes = TSheetRowRuns::kRunBytes, QString* reason = nullptr,
                     TNumberRowsCut* cut = nullptr);

private:
    struct TRowsRun : TSheetRowRuns::TRun {
        QStringList rows; // from the run's first row on
        std::vector<int> widths;
        int lastRow = 0;
        int lastUsedRow = 0;
        int maxColumn = 0;
        qint64 cutChars = 0;
        int lastNonBlankRow = 0;
    };
    // The number column of a cut, decided once by the reader that holds row 2; the runs that hold later
    // rows wait for it.
    struct TCutColumn {
        std::function<int(QStringView)> decide;
        std::mutex mutex;
        std::condition_variable decided;
        bool known = false;
        int column = -1;
    };

    void OnStart(const char* name, const char** attrs) override;
    void OnEnd(const char* name) override;
    void OnText(const char* text, int size) override { value_.append(text, size); }

    bool FeedMarkup(const char* data, size_t size, bool last) override
    {
        return TXmlScanner::Feed(data, size, last);
    }
    bool InsideCellData() const override { return inSheetData_ && !inRow_; }
    std::unique_ptr<TSheetRowRuns::TRun> NewRun() const override { return std::make_unique<TRowsRun>(); }
    void ScanRun(TSheetRowRuns::TRun& run) const override;
    bool JoinRun(TSheetRowRuns::TRun& run) override;

    void StartRow(const char** attrs);
    void EndRow();
    void StartCell(const char** attrs);
    void EndCell();
    void AppendValue(QString& line); // the cell's text, appended to `line`
    int SharedIndex();               // the shared text a cell of type s names; -1 (and stopped) if none
    void EndCutCell();
    bool TooLong(qsizetype cellSize); // stops when a cell holds more than a cell can
    bool HoldsSecondRow() const;
    // Decides the column (asking `decide` when `ask`) if this reader holds row 2 and it is not decided.
    void PublishCut(bool ask);
    void AwaitCut();
    int DecidedColumn();
    void FinishCut(int cutAt, qint64 textBytes);
    void ReserveRows(const char* dimension);
    // Counts what the rows kept so far and the row being built take; false (and stopped) past the limit.
    bool WithinMemory(qint64 addedBytes);

    const TSharedStrings& strings_;
    const TCellStyles& styles_;
    const bool date1904_;
    QStringList& rows_;
    std::vector<int> widths_; // cells in each row of `rows_`

    QString line_;      // the row being built
    QByteArray value_;  // raw text of <v> or of an inline string
    int rowNumber_ = 0; // 1-based number of the current row
    int firstRow_ = 1;  // number of the row at rows_[0]
    int rowLimit_ = 0;  // rows from this number on belong to the next run (0: none)
    int lineWidth_ = 0; // columns in `line_`
    int column_ = 0;    // 1-based column of the current cell
    int lastUsedRow_ = 0;
    int maxColumn_ = 0;
    char cellType_ = 'n'; // n s b e d i(nline) f(ormula string)
    int styleIndex_ = 0;
    bool inSheetData_ = false;
    bool inRow_ = false;
    bool inCell_ = false;
    bool inInline_ = false;
    int phonetic_ = 0;
    std::atomic<qint64> keptBytes_{0}; // the rows kept by this reading, its runs' included
    std::atomic<qint64>* kept_ = &keptBytes_;

    // Cutting data rows (CutNumberRows): rows 1 and 2 stay whole, later ones keep their number cell.
    TNumberRowsCut* cutResult_ = nullptr; // the caller's, filled by Finish()
    std::unique_ptr<TCutColumn> cutOwned_;
    TCutColumn* cutColumn_ = nullptr; // shared with the runs; null: no cut
    int cutAt_ = -1;                  // the column, once this reader knows it
    bool cutKnown_ = false;
    bool cutting_ = false;      // the current row is cut
    QString secondRow_;         // row 2 as read, for the decision
    QString cellText_;          // a cut row's cell being measured
    QString numberText_;        // a cut row's number cell
    qint64 lineChars_ = 0;      // the length the current row would have whole
    bool lineNonBlank_ = false; // it shows more than blanks
    qint64 cutChars_ = 0;       // the whole length of all cut rows
    int lastNonBlankRow_ = 0;

    std::unique_ptr<TSheetRowRuns> runs_; // last: its threads end before the rest goes
};

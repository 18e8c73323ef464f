#pragma once

// Rewrites one worksheet part while it streams through: text cells written into rows (rows created
// when missing, cells kept in column order), deleted rows left out and every row reference below them
// renumbered (rows, cells, dimension, merged cells, hyperlinks, conditional formats, data validations,
// autofilter). Markup it does not change passes through byte for byte. When the sheet needs a full
// spreadsheet to stay exact (formulas with rows deleted, features it does not know), it stops and
// reports that instead of writing something wrong. A big sheet is rewritten in runs of rows on every
// processor (TSheetRowRuns).

#include "sheets/TXmlWellFormed.h"
#include "sheets/TSheetRefShifter.h"
#include "sheets/TSheetRowRuns.h"
#include "sheets/TWorkbookEngine.h"
#include "sheets/XlsxText.h"
#include "base/TXmlScanner.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QString>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class TXlsxSheetRewriter : private TXmlScanner, private TSheetRowRuns::THandler {
public:
    // Output grows in `output`. With `blocks` and `runBytes` > 0 rows are rewritten in runs: finished
    // blocks of output go to `blocks`, in order, and what is left in `output` follows them.
    TXlsxSheetRewriter(const TSheetChanges& changes, QByteArray& output,
                       std::function<void(QByteArray&&)> blocks = nullptr,
                       size_t runBytes = TSheetRowRuns::kRunBytes);
    TXlsxSheetRewriter(const TXlsxSheetRewriter&) = delete;
    TXlsxSheetRewriter& operator=(const TXlsxSheetRewriter&) = delete;

    // Feeds the next piece of the original part; output grows as it is parsed.
    bool Feed(const char* data, size_t size, bool last);
    // Why it stopped: declined (a full spreadsheet is needed) or failed (malformed part).
    bool Declined() const { return declined_; }
    QString Reason() const { return reason_; }
    // Whether rows were rewritten in runs: then a failure may come from a cut between rows that fell
    // into a comment, and rewriting the part again in one piece tells.
    bool UsedRuns() const { return runs_ && runs_->UsedRuns(); }

    // Set before the first Feed: the part is also checked as strict readers read it (TXmlWellFormed), so
    // a rewrite needs no second reading of the part to tell that the copy will open elsewhere. The
    // markup around the rows is parsed so as it streams through; the runs of rows carry the checks in
    // their own scan.
    void CheckMarkup() { checkMarkup_ = true; }
    // After the last piece: true when the part was found well-formed. False when it was not, or could
    // not tell (the place of the fault then needs the part read again in one piece).
    bool MarkupSound() const { return checkMarkup_ && skeletonCheck_ && !markupFault_; }

private:
    // What every run of rows shares, made once.
    struct TPlan {
        explicit TPlan(const TSheetChanges& changes);
        TSheetRefShifter shifter;
        int firstCol = 1; // column of texts[0]
        // The rows written, ascending and each once, cells ascending by column: the caller's own writes
        // where they already are so (a million rows then cost no copy), else `ownWrites`.
        std::span<const TRowValues> rowWrites;
        std::vector<TRowValues> ownWrites; // sorted, rows written twice joined (rare)
        size_t maxTexts = 0;               // texts in the longest row
    };
    struct TRewrittenRun : TSheetRowRuns::TRun {
        QByteArray output;
        int lastRow = 0;
        size_t nextRowWrite = 0;
        bool markupSound = true;
    };

    TXlsxSheetRewriter(std::shared_ptr<const TPlan> plan, QByteArray& output);

    bool FeedMarkup(const char* data, size_t size, bool last) override;
    bool InsideCellData() const override
    {
        return inSheetData_ && depth_ == 2 && suppress_ == 0 && !buffering_;
    }
    std::unique_ptr<TSheetRowRuns::TRun> NewRun() const override { return std::make_unique<TRewrittenRun>(); }
    void ScanRun(TSheetRowRuns::TRun& run) const override;
    bool JoinRun(TSheetRowRuns::TRun& run) override;

    void OnStart(const char* name, const char** attrs) override;
    void OnEnd(const char* name) override;
    void OnText(const char* text, int size) override;
    void OnDefault(const char* raw, size_t size) override;

    void Decline(const QString& reason);
    void Fail(const QString& reason);
    void Copy();
    void CopyRaw(const char* data, size_t size);
    void FlushSpan();
    QByteArray& Sink()
    {
        if (spanBegin_)
            FlushSpan();
        return buffering_ ? containerBody_ : out_;
    }
    int Column(size_t i) const { return firstCol_ + int(i); }
    void WriteStartTag(const char* name, const char** attrs, const char* replaceKey, const QByteArray* value,
                       bool empty, const char* dropKey = nullptr, const char* extraKey = nullptr,
                       const QByteArray* extraValue = nullptr);
    bool CopyWithValue(const char* key, QByteArrayView value);
    void WriteCell(int column, const QString& text, const QByteArray& style);
    QByteArray TextCellTail(const QString& text) const;
    const QByteArray& CellTail(const QString& text);
    void SetNewRow(int row);
    static constexpr int kRowDigitsMax = 12;
    // Room for "XFD1048576".
    static constexpr int kCellRefMax = XlsxText::kColumnNameMax + kRowDigitsMax;
    QByteArrayView CellRef(char (&ref)[kCellRefMax], int column) const;
    QByteArrayView NewRowDigits() const { return QByteArrayView(newRowDigits_, newRowDigitCount_); }
    void WriteCreatedRowsBefore(int row);
    void WriteRow(const TRowValues& row);
    void StartRow(const char* name, const char** attrs);
    void StartCell(const char* name, const char** attrs);
    void FlushCellsBefore(int column);
    void StartTopLevel(const char* local, const char* name, const char** attrs);
    QByteArray NewDimension(const QByteArray& ref) const;
    bool FormulaHasReference(const QByteArray& formula) const;

    QByteArray& out_;
    std::function<void(QByteArray&&)> blocks_;
    std::shared_ptr<const TPlan> plan_;
    const TSheetRefShifter& shifter_;
    const std::span<const TRowValues> rowWrites_;
    const int firstCol_;
    TSheetRefShifter::TCursor rowCursor_; // rows of the sheet as they pass
    size_t nextRowWrite_ = 0;
    bool deleting_ = false;
    QHash<QString, QByteArray> cellTails_; // what follows a text cell's reference, by text
    QByteArray otherTail_;                 // the last one made past the texts kept
    struct TRecentTail {
        const QChar* text = nullptr; // where the text's characters lie
        qsizetype size = 0;
        QByteArray tail;
    };
    static constexpr size_t kRecentTails = 1024; // more than the texts of a segment table's places
    std::vector<TRecentTail> recentTails_ =
        std::vector<TRecentTail>(kRecentTails); // by the place of the text
    QByteArray cellOpen_ = "<c r=\"";           // with the sheet's prefix
    std::string tagText_;                       // a start tag being rebuilt
    int newRowNumber_ = 0;                      // the current row's number in the copy
    char newRowDigits_[kRowDigitsMax] = {'0'};
    int newRowDigitCount_ = 1;

    QByteArray prefix_; // element prefix used by the sheet ("" or "x:")
    int depth_ = 0;
    int suppress_ = 0; // >0 while inside an element that is being left out
    bool declined_ = false;
    bool failed_ = false;
    QString reason_;

    bool inSheetData_ = false;
    bool sheetDataDone_ = false;
    int rowNumber_ = 0; // original number of the current row
    int rowLimit_ = 0;  // rows from this number on belong to the next run (0: none)
    bool inRow_ = false;
    bool rowWasEmpty_ = false;
    QByteArray rowNumberText_; // the current row's new number and spans, as written
    QByteArray spansText_;
    QByteArray cellRefText_;
    const TRowValues* rowWrite_ = nullptr;
    size_t nextCell_ = 0;
    int cellColumn_ = 0;
    bool replacingCell_ = false;
    QByteArray replacedStyle_;
    int replacedColumn_ = 0;

    bool buffering_ = false; // collecting a counted container (mergeCells, dataValidations)
    QByteArray containerName_;
    QByteArray containerStart_; // attributes of its start tag, count left out
    QByteArray containerBody_;
    int containerCount_ = 0;

    bool inFormulaText_ = false;
    QByteArray formulaText_;
    // In a run the input stays whole while it is scanned: markup copied as it stands gathers into one
    // span that is appended at once.
    bool spans_ = false;
    const char* spanBegin_ = nullptr;
    const char* spanEnd_ = nullptr;

    // The strict check: a parse of the markup around the rows on this thread, and in each run the
    // run's own scan (`checkRun_`) on the run's thread.
    bool checkMarkup_ = false;
    bool checkRun_ = false;
    std::unique_ptr<TXmlWellFormed> skeletonCheck_;
    const std::vector<std::string>* runPrefixes_ = nullptr; // bound around the rows, for a run's check
    bool markupFault_ = false;

    std::unique_ptr<TSheetRowRuns> runs_; // last: its threads end before the rest goes
};

#pragma once

#include "base/TWorkerThread.h"
#include "base/TProgressSignals.h"
#include "engine/NumberRules.h"
#include "engine/TAreaInfo.h"
#include "engine/TFileList.h"

#include <QList>
#include <QStringList>
#include <QStringView>

#include <vector>

class TGetData;

// Looks up every number of one loaded file's data: finds the number column in the first data row, matches
// each row's segment in the segment table, keeps one TGetData per matched row in objdata and writes
// province, city, carrier and card type into the row. Reports its start (row count), every 200th data
// row and its end (row count, however the work ends). The data comes back to the completion handler.
class TSearchData : public TWorkerThread {
public:
    TSearchData(TProgressPoster progress, TRecordData data, const TSegmentTable* objarea);

    // The data looked up, however the work ended; for the completion handler.
    TRecordData TakeData() { return std::move(data_); }
    // False keeps no result and leaves the rows as read; the matched rows are only counted, and later
    // steps ask the segment table (TNumberResults). Where no grid shows the rows, a million results and
    // extended row texts would only cost time and memory.
    void SetKeepResults(bool keep) { keepResults_ = keep; }
    // True records what each row matched in the data's rowFindings, for an export that writes from the
    // same rows; false (the default) leaves none.
    void SetRecordRows(bool record) { recordRows_ = record; }
    // True also judges which rows repeat an earlier row's number, as the duplicate filter would, and
    // leaves that in the recorded findings for the filter that comes next (TRowFindings::repeatsJudged).
    // Only where rows are recorded and no result is kept: the judgement reads the rows as they are, on
    // a thread of its own beside the lookup, which keeps the other core busy too.
    void SetJudgeRepeats(bool judge) { judgeRepeats_ = judge; }
    bool Ok() const { return ok_; }                 // every row was looked at
    const QString& Error() const { return error_; } // why not, in words for the user; empty on success

protected:
    void Execute() override;

private:
    // A row of the batch being handled: its number's key, its cell count and its segment's record.
    struct TPendingRow {
        qsizetype index = 0;
        QStringView number;
        int cells = 0;
        bool resolvable = false;
        bool normalised = false;
        const TAreaInfo* info = nullptr;
        NumberRules::TNumberDigits digits; // what `number` views when the cell was normalised
    };
    // The rows that repeat an earlier row's number, each with its number; `complete` unless stopped.
    struct TJudgedRepeats {
        std::vector<qint32> rows;
        QStringList numbers;
        bool complete = false;
    };
    bool LookUpRows(qsizetype count); // false when stopped before the last row
    void AddResult(QString& text, const TPendingRow& row, int lastFilled);
    void RecordRow(const TPendingRow& row);
    TJudgedRepeats JudgeRepeats(const QString* rows, qsizetype count, int numberColumn, bool strict) const;
    void TakeRepeats(TJudgedRepeats judged);

    const TSegmentTable* _objarea; // shared with other lookups, read only
    QList<QStringView> SLCol;      // cells of the row being handled
    TProgressPoster progress_;
    TRecordData data_;
    bool keepResults_ = true;
    bool recordRows_ = false;
    bool judgeRepeats_ = false;
    bool ok_ = false;
    QString error_;
};

#pragma once

#include "base/TWorkerThread.h"
#include "base/TProgressSignals.h"
#include "engine/NumberRules.h"
#include "engine/TFileList.h"
#include "engine/TRepeatIndex.h"

#include <QList>
#include <QStringList>
#include <QStringView>

#include <vector>

// Removes from one loaded file's data every row whose number already occurred in an earlier row, keeping
// the first occurrence, and records each removed number in objFilter (kept across runs, so the export can
// drop the same rows). The number column is found as the lookup finds it, and numbers compare by their
// key: "+86 138 0013 8000" repeats "13800138000". Rows with an empty number cell are never treated as
// repeats. Where the lookup already judged the repeats of these very rows (TRowFindings::repeatsJudged),
// the filter takes its judgement instead of a pass of its own, and leaves the removed rows listed.
// Reports its start (row count before), every 200th position and its end (row count after, however the
// work ends). The data comes back to the completion handler.
class TFilterMob : public TWorkerThread {
public:
    TFilterMob(TProgressPoster progress, TRecordData data);

    // The data filtered, however the work ended; for the completion handler.
    TRecordData TakeData() { return std::move(data_); }
    // True records the removed rows' indices in the data's rowFindings, when the lookup recorded its
    // findings from the same rows this filter is given; false (the default) forgets any.
    void SetRecordRows(bool record) { recordRows_ = record; }
    bool Ok() const { return ok_; }                 // every row was judged
    const QString& Error() const { return error_; } // why not, in words for the user; empty on success

protected:
    void Execute() override;

private:
    // A row of the batch being judged: whether it reaches the number column, and that cell's number
    // key (NumberRules::TNumberCell).
    struct TPendingRow {
        bool hasNumberCell = false;
        QStringView number;
        NumberRules::TNumberDigits digits; // what `number` views when the cell was normalised
    };
    // Throws when it cannot go on (rows not judged are kept); false when stopped before the last row.
    bool FilterRows();
    bool IsRepeat(QStringView number);
    void TakeJudgedRepeats();

    TProgressPoster progress_;
    TRecordData data_;
    // Numbers seen in this run; texts are viewed inside their kept rows (moving a row moves no
    // characters).
    TRepeatIndex objhash;
    QList<QStringView> SLCol;                    // cells of the row being handled
    std::vector<qint32>* removedRows_ = nullptr; // where the removed rows' indices go, when recorded
    bool recordRows_ = false;
    bool ok_ = false;
    QString error_;
};

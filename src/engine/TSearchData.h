#pragma once

#include "base/TWorkerThread.h"
#include "base/WindowMessages.h"
#include "engine/NumberRules.h"
#include "engine/TAreaInfo.h"

#include <QList>
#include <QStringList>
#include <QStringView>

class TFileList;
class TGetData;

// Looks up every number of one loaded file: finds the number column in the first data row, matches each
// row's segment in the segment table, keeps one TGetData per matched row in the record's objdata and
// writes province, city, carrier and card type into the row. Reports MSG_PROGRESS 1 (row count), 2 (every
// 200th data row) and 3 (row count, however the work ends) to the main window.
class TSearchData : public TWorkerThread {
public:
    TSearchData(WindowHandle Phandle, TFileList* objFile, const TSegmentTable* objarea);

    QStringList* SLList; // the record's rows; not owned
    TFileList* FileList; // not owned
    // False keeps no result and leaves the rows as read; the matched rows are only counted, and later
    // steps ask the segment table (TNumberResults). Where no grid shows the rows, a million results and
    // extended row texts would only cost time and memory.
    bool bKeepResults = true;
    bool bOk = false; // every row was looked at
    QString sError;   // why not, in words for the user; empty on success

protected:
    void Execute() override;

private:
    // A row of the batch being handled: its number's key, its cell count and its segment's record.
    struct TPendingRow {
        qsizetype index = 0;
        QStringView number;
        int cells = 0;
        bool resolvable = false;
        const TAreaInfo* info = nullptr;
        NumberRules::TNumberDigits digits; // what `number` views when the cell was normalised
    };
    bool LookUpRows(qsizetype count); // false when stopped before the last row
    void AddResult(QString& text, const TPendingRow& row, int lastFilled);

    const TSegmentTable* _objarea; // shared with other lookups, read only
    QList<QStringView> SLCol;      // cells of the row being handled
    WindowHandle Phandle_;
};

#pragma once

#include "engine/TAreaInfo.h"

#include <QHash>
#include <QString>

class TFileList;

// What the batch reports about a workbook, and the totals over several: counted over the rows that go
// into the result, after any removal of repeated numbers.
class TBatchTally {
public:
    // Counts the number cells of a looked-up record's data rows and their results; `segments` gives the
    // results where the lookup kept none.
    void CountRows(const TFileList& record, const TSegmentTable* segments);
    void Add(const TBatchTally& other);

    qint64 iRows = 0;                 // data rows read from the worksheet, header not counted
    qint64 iNumbers = 0;              // data rows left whose number cell holds text
    qint64 iResolved = 0;             // of those, the rows with a lookup result
    qint64 iUnresolved = 0;           // the others
    qint64 iRemoved = 0;              // rows removed as repeated numbers
    QHash<QString, qint64> Provinces; // resolved rows per province
    QHash<QString, qint64> Carriers;  // resolved rows per carrier
};

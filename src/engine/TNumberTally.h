#pragma once

#include "engine/TAreaInfo.h"
#include "engine/TCnHashTable.h"
#include "engine/TGetData.h"

#include <QHash>
#include <QString>
#include <QStringList>

struct TRecordData;
struct TRowFindings;

// What came of a workbook's lookup, and the totals over several: counted over the rows that go into the
// result, after any removal of repeated numbers. vorka-batch prints it; the summary pictures it. A plain
// value: its counts are read and added up by whoever holds it.
struct TNumberTally {
    // What a tally reads of a looked-up record, held apart from it: the rows are shared and the results
    // only viewed, so the count can run on another thread while a worker holds the record's data and
    // reads it too. The results must outlive the count.
    struct TSource {
        static TSource Of(const TRecordData& record);
        QStringList rows;
        qint32 iMobCol = 0;
        bool bStrictNumbers = false;
        const TCnHashTableSmall<TGetData>* results = nullptr;
        qint64 removed = 0;
        qint64 listedRemoved = 0; // removed rows still in `rows` (TRecordData::RowsLeft)
        // What the lookup and the filter recorded per row as read, where both did; the count then
        // merges it instead of reading every row again.
        const TRowFindings* findings = nullptr;
    };

    // Everything of a looked-up record: its rows as read, its removed repeats, and its number cells and
    // their results, where `segments` gives the results where the lookup kept none.
    static TNumberTally Of(const TRecordData& record, const TSegmentTable* segments);
    static TNumberTally Of(const TSource& source, const TSegmentTable* segments);
    // Counts the number cells of a looked-up record's data rows and their results.
    void CountRows(const TSource& source, const TSegmentTable* segments);
    void CountFindings(const TRowFindings& findings);
    void Add(const TNumberTally& other);

    qint64 iRows = 0;                 // data rows read from the worksheet, header not counted
    qint64 iNumbers = 0;              // data rows left whose number cell holds text
    qint64 iNormalised = 0;           // of those, numbers written otherwise than as 11 plain digits
    qint64 iResolved = 0;             // of those, the rows with a lookup result
    qint64 iUnresolved = 0;           // the others
    qint64 iRemoved = 0;              // rows removed as repeated numbers
    QHash<QString, qint64> Provinces; // resolved rows per province
    QHash<QString, qint64> Carriers;  // resolved rows per carrier
};

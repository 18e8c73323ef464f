#pragma once

#include "engine/TCnHashTable.h"
#include "engine/TTextBlocks.h"

#include <QString>

#include <memory>
#include <vector>

// One row of the segment table: where a seven-digit number segment is registered.
class TAreaInfo {
public:
    QString city;
    QString proi; // province
    QString zone; // the segment, also its key in the segment table
    QString card; // card type
};

// One load's records in one block, and the text blocks their segment texts were made in.
struct TSegmentRecords {
    std::unique_ptr<TTextBlocks> texts; // declared first: goes after the records that share its texts
    std::unique_ptr<TAreaInfo[]> records;
};

// The segment table: segment → where it is registered. Unlike other keyed tables it owns its records: a
// loader fills it from one block of records per load and hands the block over, and the blocks go with
// the table.
class TSegmentTable : public TCnHashTableMedium<TAreaInfo> {
public:
    using TCnHashTableMedium::TCnHashTableMedium;
    TSegmentTable(const TSegmentTable&) = delete;
    TSegmentTable& operator=(const TSegmentTable&) = delete;

    void KeepRecords(TSegmentRecords block) { blocks_.push_back(std::move(block)); }

private:
    std::vector<TSegmentRecords> blocks_;
};

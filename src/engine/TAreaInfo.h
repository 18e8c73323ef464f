#pragma once

#include "engine/TCnHashTable.h"

#include <QString>

#include <memory>
#include <vector>

// One row of the segment table: where a seven-digit number segment is registered.
class TAreaInfo {
public:
    QString city;
    QString proi;  // province
    QString zone;  // the segment, also its key in the segment table
    QString card;  // card type
};

// The segment table: segment → where it is registered. Unlike other keyed tables it owns its records: a
// loader fills it from one block of records per load and hands the block over, and the blocks go with
// the table.
class TSegmentTable : public TCnHashTableMedium<TAreaInfo> {
public:
    using TCnHashTableMedium::TCnHashTableMedium;
    TSegmentTable(const TSegmentTable&) = delete;
    TSegmentTable& operator=(const TSegmentTable&) = delete;

    void KeepRecords(std::unique_ptr<TAreaInfo[]> block) { blocks_.push_back(std::move(block)); }

private:
    std::vector<std::unique_ptr<TAreaInfo[]>> blocks_;
};

#pragma once

#include "base/LargeMemory.h"
#include "engine/TCnHashTable.h"
#include "engine/TTextBlocks.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// One row of the segment table: where a seven-digit number segment is registered.
class TAreaInfo {
public:
    QString city;
    QString proi; // province
    QString zone; // the segment, also its key in the segment table
    QString card; // card type
};

// A fixed number of records in one block of LargeMemory: a few hundred thousand of them take tens of
// megabytes, which the heap would hand out, and the system fault in, 4 KiB at a time.
class TAreaRecords {
public:
    explicit TAreaRecords(std::size_t count = 0)
        : first_(static_cast<TAreaInfo*>(LargeMemory::Allocate(count * sizeof(TAreaInfo)))), count_(count)
    {
        for (std::size_t i = 0; i < count_; ++i)
            new (first_ + i) TAreaInfo();
    }
    ~TAreaRecords()
    {
        for (std::size_t i = 0; i < count_; ++i)
            first_[i].~TAreaInfo();
        LargeMemory::Free(first_, count_ * sizeof(TAreaInfo));
    }
    TAreaRecords(TAreaRecords&& other) noexcept
        : first_(std::exchange(other.first_, nullptr)), count_(std::exchange(other.count_, 0))
    {
    }
    TAreaRecords& operator=(TAreaRecords&& other) noexcept
    {
        std::swap(first_, other.first_);
        std::swap(count_, other.count_);
        return *this;
    }

    TAreaInfo& operator[](std::size_t index) { return first_[index]; }
    std::size_t Count() const { return count_; }

private:
    TAreaInfo* first_;
    std::size_t count_;
};

// One load's records in one block, and the text blocks their segment texts were made in.
struct TSegmentRecords {
    std::unique_ptr<TTextBlocks> texts; // declared first: goes after the records that share its texts
    TAreaRecords records;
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

#pragma once

#include "engine/TGetData.h"

#include <cstddef>
#include <vector>

// The lookup results of one record, made in large blocks instead of one allocation each. The record
// destroys every result made here exactly once, when it goes; a result is never freed on its own.
class TGetDataBlocks {
public:
    TGetDataBlocks() = default;
    ~TGetDataBlocks();
    TGetDataBlocks(const TGetDataBlocks&) = delete;
    TGetDataBlocks& operator=(const TGetDataBlocks&) = delete;

    // The next block holds at least `results` more; a hint, as blocks grow as needed.
    void Reserve(std::size_t results);
    // A new result holding `data`.
    TGetData* Make(TGetData&& data);
    // True when `data` was made here.
    bool Holds(const TGetData* data) const;

private:
    struct Block {
        TGetData* first;
        std::size_t used;
        std::size_t capacity;
    };
    void AddBlock(std::size_t capacity);

    std::vector<Block> blocks_;
};

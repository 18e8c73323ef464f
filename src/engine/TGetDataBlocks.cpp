/*
 * Hands out lookup results from large blocks taken through LargeMemory. Each result is built in
 * place in the last block, and when that block is full a new one is added. Blocks stay until
 * destruction. The destructor then destroys only the `used` results of each block and frees it
 * with the same byte size it was allocated with.
 */
#include "engine/TGetDataBlocks.h"

#include "base/LargeMemory.h"

#include <algorithm>
#include <functional>
#include <new>
#include <utility>

namespace {
constexpr std::size_t kFirstBlock = 256;
}

TGetDataBlocks::~TGetDataBlocks()
{
    for (const Block& block : blocks_) {
        for (std::size_t i = 0; i < block.used; ++i)
            block.first[i].~TGetData();
        LargeMemory::Free(block.first, block.capacity * sizeof(TGetData));
    }
}

void TGetDataBlocks::Reserve(std::size_t results)
{
    const std::size_t room = blocks_.empty() ? 0 : blocks_.back().capacity - blocks_.back().used;
    if (results > room)
        AddBlock(results);
}

TGetData* TGetDataBlocks::Make(TGetData&& data)
{
    if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity)
        AddBlock(std::max(kFirstBlock, blocks_.empty() ? 0 : blocks_.back().capacity * 2));
    Block& block = blocks_.back();
    TGetData* made = new (block.first + block.used) TGetData(std::move(data));
    ++block.used;
    return made;
}

bool TGetDataBlocks::Holds(const TGetData* data) const
{
    // std::less gives a total order even between pointers into different blocks, which the plain <
    // operator does not promise.
    const std::less<const TGetData*> before;
    for (const Block& block : blocks_) {
        if (!before(data, block.first) && before(data, block.first + block.used))
            return true;
    }
    return false;
}

void TGetDataBlocks::AddBlock(std::size_t capacity)
{
    blocks_.reserve(blocks_.size() + 1); // so the block below is never lost
    auto* first = static_cast<TGetData*>(LargeMemory::Allocate(capacity * sizeof(TGetData)));
    blocks_.push_back({first, 0, capacity});
}

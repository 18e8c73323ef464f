#pragma once

// Memory for the big arrays of a million-row file (table entries, hash slots, result records). Large
// requests get their own zero-filled mapping, aligned and marked for 2 MiB pages where the system offers
// them: touching fresh memory page by page costs more than the work done in it. Small requests come from
// the ordinary heap, also zero-filled.

#include <cstddef>
#include <new>

namespace LargeMemory {

// Zero-filled memory of `bytes`; throws std::bad_alloc when none is left.
void* Allocate(std::size_t bytes);
// The same, but null when no memory is left.
void* TryAllocate(std::size_t bytes) noexcept;
// Gives back memory from Allocate or TryAllocate; `bytes` must be the size it was asked for.
void Free(void* memory, std::size_t bytes) noexcept;

} // namespace LargeMemory

// Standard allocator over LargeMemory, for containers that grow into millions of elements.
template <class T> class TLargeAllocator {
public:
    using value_type = T;
    TLargeAllocator() = default;
    template <class U> TLargeAllocator(const TLargeAllocator<U>&) noexcept {}
    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(LargeMemory::Allocate(n * sizeof(T)));
    }
    void deallocate(T* memory, std::size_t n) noexcept { LargeMemory::Free(memory, n * sizeof(T)); }
    template <class U> bool operator==(const TLargeAllocator<U>&) const noexcept { return true; }
};

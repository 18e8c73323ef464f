#include "base/LargeMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace LargeMemory {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
#ifdef VORKA_PLAIN_MEMORY
// Sanitizer builds: everything from the heap, where the sanitizers see overruns and leaks.
constexpr std::size_t kMappedFrom = std::size_t(-1);
#else
constexpr std::size_t kMappedFrom = std::size_t(4) << 20; // below this the heap serves better
#endif

std::size_t MappedSize(std::size_t bytes)
{
    return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

} // namespace

void* Allocate(std::size_t bytes)
{
    if (bytes < kMappedFrom) {
        void* memory = std::calloc(1, bytes ? bytes : 1);
        if (!memory)
            throw std::bad_alloc();
        return memory;
    }
    const std::size_t size = MappedSize(bytes);
    if (size < bytes)
        throw std::bad_alloc();
    // Map one huge page more than needed and cut the ends away, so the block starts on a huge page.
    void* mapped =
        mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (const std::size_t tail = kHugePage - (aligned - start))
        munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* memory = reinterpret_cast<void*>(aligned);
    madvise(memory, size, MADV_HUGEPAGE); // a hint: without huge pages the block still works
    return memory;
}

void* TryAllocate(std::size_t bytes) noexcept
{
    try {
        return Allocate(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void Free(void* memory, std::size_t bytes) noexcept
{
    if (!memory)
        return;
    if (bytes < kMappedFrom)
        std::free(memory);
    else
        munmap(memory, MappedSize(bytes));
}

} // namespace LargeMemory

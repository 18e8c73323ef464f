#include "engine/TTextBlocks.h"

#include "base/LargeMemory.h"

#include <QArrayData>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

using TextData = QTypedArrayData<char16_t>;

constexpr std::size_t kBlockBytes = std::size_t(16) << 20;
// The references a block holds on each of its texts. A text's count never drops to zero, so Qt never
// frees it; it is unreferenced again when the count is back at this value.
constexpr int kHeldByBlock = 1 << 30;

std::atomic<std::size_t> keptBlocks{0};

// Header, characters and a terminating null, rounded up so the next header is aligned as Qt needs it.
std::size_t TextBytes(qsizetype length)
{
    const std::size_t bytes = sizeof(QArrayData) + std::size_t(length + 1) * sizeof(char16_t);
    constexpr std::size_t align = alignof(TextData::AlignmentDummy);
    return (bytes + align - 1) & ~(align - 1);
}

char16_t* CharactersOf(QArrayData* header)
{
    return TextData::dataStart(header, alignof(TextData::AlignmentDummy));
}

} // namespace

TTextBlocks::~TTextBlocks()
{
    for (const Block& block : blocks_) {
        if (InUse(block))
            keptBlocks.fetch_add(1, std::memory_order_relaxed);
        else
            LargeMemory::Free(block.first, block.capacity);
    }
}

QString TTextBlocks::Make(std::initializer_list<QStringView> parts)
{
    qsizetype length = 0;
    for (QStringView part : parts)
        length += part.size();
    if (length == 0)
        return QString();
#ifdef VORKA_PLAIN_MEMORY
    // Sanitizer builds: an ordinary heap string, whose memory the sanitizers can follow.
    QString plain;
    plain.reserve(length);
    for (QStringView part : parts)
        plain.append(part);
    return plain;
#endif
    auto* header = reinterpret_cast<TextData*>(Room(TextBytes(length)));
    header->ref_.storeRelaxed(kHeldByBlock + 1); // the block's hold and the QString made here
    header->flags = {};
    header->alloc = length;
    char16_t* characters = CharactersOf(header);
    char16_t* next = characters;
    for (QStringView part : parts) {
        std::memcpy(next, part.utf16(), std::size_t(part.size()) * sizeof(char16_t));
        next += part.size();
    }
    *next = u'\0';
    return QString(QString::DataPointer(header, characters, length));
}

std::size_t TTextBlocks::KeptBlocks()
{
    return keptBlocks.load(std::memory_order_relaxed);
}

char* TTextBlocks::Room(std::size_t bytes)
{
    if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < bytes) {
        blocks_.reserve(blocks_.size() + 1); // so the block below is never lost
        const std::size_t capacity = std::max(kBlockBytes, bytes);
        blocks_.push_back({static_cast<char*>(LargeMemory::Allocate(capacity)), 0, capacity});
    }
    Block& block = blocks_.back();
    char* room = block.first + block.used;
    block.used += bytes;
    return room;
}

bool TTextBlocks::InUse(const Block& block)
{
    for (std::size_t offset = 0; offset < block.used;) {
        auto* header = reinterpret_cast<QArrayData*>(block.first + offset);
        if (header->ref_.loadAcquire() != kHeldByBlock)
            return true;
        offset += TextBytes(header->alloc);
    }
    return false;
}

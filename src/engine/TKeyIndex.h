#pragma once

// Open-addressing hash index from text keys to a 64-bit payload, for the keyed tables and the duplicate
// filter. A key of at most 17 ASCII digits (segments, mobile numbers, the empty key) is held as an exact
// code made of its value and its length, so probing it compares two integers and reads no text. Any other
// key is held under a tagged hash of its text; a matching code is then confirmed by comparing the texts,
// which the owner gives through `textOf(payload)`. Keys compare exactly, code unit by code unit. Find is
// safe for concurrent readers of an unchanging index.

#include "base/LargeMemory.h"

#include <QStringView>
#include <QtGlobal>

#include <cstddef>
#include <utility>

class TKeyIndex {
public:
    TKeyIndex() = default;
    ~TKeyIndex() { LargeMemory::Free(slots_, bytes()); }
    TKeyIndex(const TKeyIndex&) = delete;
    TKeyIndex& operator=(const TKeyIndex&) = delete;
    TKeyIndex(TKeyIndex&& other) noexcept
        : slots_(std::exchange(other.slots_, nullptr)), mask_(std::exchange(other.mask_, 0)),
          size_(std::exchange(other.size_, 0))
    {
    }
    TKeyIndex& operator=(TKeyIndex&& other) noexcept
    {
        std::swap(slots_, other.slots_);
        std::swap(mask_, other.mask_);
        std::swap(size_, other.size_);
        return *this;
    }

    // The code under which `key` is held.
    static quint64 CodeOf(QStringView key);
    // True when the code alone decides equality (a digit key); false for a hashed text.
    static bool IsExact(quint64 code) { return (code & kTextTag) == 0; }

    // The payload stored under `key` (whose code is `code`), or null when the key is absent.
    template <class TextOf> const quint64* Find(QStringView key, quint64 code, TextOf textOf) const
    {
        if (!slots_)
            return nullptr;
        for (size_t i = SlotOf(code);; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.code == code && (IsExact(code) || textOf(slot.payload) == key))
                return &slot.payload;
            if (slot.code == kEmpty)
                return nullptr;
        }
    }

    // Stores `payload` under `key` unless the key is present already; true when it was stored.
    template <class TextOf> bool Insert(QStringView key, quint64 code, quint64 payload, TextOf textOf)
    {
        if ((size_ + 1) * 10 > capacity() * 7)
            Grow(size_ + 1);
        for (size_t i = SlotOf(code);; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.code == kEmpty) {
                slot = {code, payload};
                ++size_;
                return true;
            }
            if (slot.code == code && (IsExact(code) || textOf(slot.payload) == key))
                return false;
        }
    }

    struct Item {
        quint64 code;
        quint64 payload;
    };
    // Inserts `count` items, `itemAt(i)` for i from 0, as Insert would one after the other, but visits
    // the slots nearly in memory order: the items are first grouped by the stretch of slots their probes
    // start in, each stretch small enough to stay in the cache. On a big index this spares a cache miss
    // per key. The text of an item with a hashed code is `textOf(payload)`. Never fails once Reserve has
    // made room for every key: without memory for the grouping the items go in as they come.
    template <class ItemAt, class TextOf> void InsertMany(size_t count, ItemAt itemAt, TextOf textOf) noexcept
    {
        const size_t groups = capacity() >> kGroupBits;
        const size_t bytes = count * sizeof(Item) + (groups + 1) * sizeof(size_t);
        void* scratch = groups > 1 && count > groups ? LargeMemory::TryAllocate(bytes) : nullptr;
        if (!scratch) {
            for (size_t i = 0; i < count; ++i)
                InsertItem(itemAt(i), textOf);
            return;
        }
        auto* grouped = static_cast<Item*>(scratch);
        auto* starts = reinterpret_cast<size_t*>(grouped + count); // zero-filled
        for (size_t i = 0; i < count; ++i)
            ++starts[(SlotOf(itemAt(i).code) >> kGroupBits) + 1];
        for (size_t g = 1; g <= groups; ++g)
            starts[g] += starts[g - 1];
        for (size_t i = 0; i < count; ++i) { // stable: equal keys keep their order
            const Item item = itemAt(i);
            grouped[starts[SlotOf(item.code) >> kGroupBits]++] = item;
        }
        for (size_t i = 0; i < count; ++i)
            InsertItem(grouped[i], textOf);
        LargeMemory::Free(scratch, bytes);
    }

    // Starts fetching the slot where a probe for `code` begins, for a probe a little later.
    void Prefetch(quint64 code) const
    {
        if (slots_)
            __builtin_prefetch(&slots_[SlotOf(code)]);
    }

    // Makes room for `keys` keys without growing again.
    void Reserve(size_t keys)
    {
        if (keys * 10 > capacity() * 7)
            Grow(keys);
    }
    size_t Size() const { return size_; }
    void Clear();

private:
    struct Slot {
        quint64 code;
        quint64 payload;
    };
    static constexpr quint64 kEmpty = 0; // a digit code always has kDigitTag
    static constexpr quint64 kDigitTag = quint64(1) << 62;
    static constexpr quint64 kTextTag = quint64(1) << 63;

    static constexpr int kGroupBits = 13; // 8192 slots, 128 KiB: a stretch that stays in the cache

    template <class TextOf> void InsertItem(const Item& item, TextOf textOf)
    {
        Insert(IsExact(item.code) ? QStringView() : textOf(item.payload), item.code, item.payload, textOf);
    }
    size_t capacity() const { return slots_ ? mask_ + 1 : 0; }
    size_t bytes() const { return capacity() * sizeof(Slot); }
    size_t SlotOf(quint64 code) const
    {
        // Murmur's finaliser: digit codes are close together, their slots must not be.
        quint64 x = code ^ seed_;
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ULL;
        x ^= x >> 33;
        return size_t(x) & mask_;
    }
    static quint64 ProcessSeed();
    void Grow(size_t keys);

    const quint64 seed_ = ProcessSeed();
    Slot* slots_ = nullptr; // zero-filled: every slot starts empty
    size_t mask_ = 0;       // capacity - 1, the capacity a power of two
    size_t size_ = 0;
};

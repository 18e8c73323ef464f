#include "engine/TKeyIndex.h"

#include <QHash>
#include <QHashSeed>

// The process's hash seed, so crafted keys cannot be lined up into long probe runs.
quint64 TKeyIndex::ProcessSeed()
{
    static const quint64 seed = quint64(QHashSeed::globalSeed());
    return seed;
}

quint64 TKeyIndex::CodeOf(QStringView key)
{
    constexpr qsizetype kMaxDigits = 17; // 10^17 < 2^57, the length takes five bits above the value
    if (key.size() <= kMaxDigits) {
        quint64 value = 0;
        qsizetype i = 0;
        for (; i < key.size(); ++i) {
            const char16_t ch = key[i].unicode();
            if (ch < u'0' || ch > u'9')
                break;
            value = value * 10 + (ch - u'0');
        }
        if (i == key.size())
            return kDigitTag | (quint64(key.size()) << 57) | value;
    }
    return kTextTag | (quint64(qHash(key, ProcessSeed())) >> 1);
}

void TKeyIndex::Grow(size_t keys)
{
    size_t newCapacity = 16;
    while (keys * 10 > newCapacity * 7)
        newCapacity *= 2;
    auto* grown = static_cast<Slot*>(LargeMemory::Allocate(newCapacity * sizeof(Slot)));
    const size_t oldBytes = bytes();
    const size_t oldCapacity = capacity();
    Slot* old = slots_;
    slots_ = grown;
    mask_ = newCapacity - 1;
    // Codes and payloads move as they are: no key is compared while placing them again.
    for (size_t i = 0; i < oldCapacity; ++i) {
        if (old[i].code == kEmpty)
            continue;
        size_t j = SlotOf(old[i].code);
        while (slots_[j].code != kEmpty)
            j = (j + 1) & mask_;
        slots_[j] = old[i];
    }
    LargeMemory::Free(old, oldBytes);
}

void TKeyIndex::Clear()
{
    LargeMemory::Free(slots_, bytes());
    slots_ = nullptr;
    mask_ = 0;
    size_ = 0;
}

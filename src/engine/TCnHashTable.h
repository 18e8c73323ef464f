#pragma once

// Keyed table: entries in insertion order plus a hash index on the key. A repeated key is stored as a
// separate entry; GetValues gives the first entry added under a key, the same one every time. The table
// never owns its values. Const operations are safe for concurrent readers of an unchanging table.

#include "base/LargeMemory.h"
#include "engine/TKeyIndex.h"

#include <QString>
#include <QStringView>

#include <utility>
#include <vector>

template <class V> class TCnHashTable {
public:
    void Add(const QString& key, V* value)
    {
        IndexPending();
        entries_.emplace_back(key, value);
        try {
            const TKeyIndex::Item item = ItemOf(entries_.size() - 1);
            index_.Insert(key, item.code, item.payload, TextOf());
        } catch (...) {
            entries_.pop_back();
            throw;
        }
    }
    // For filling a big table in one pass: an entry added here is in the table at once, but Exists and
    // GetValues find its key only after IndexPending(), which files the keys of all such entries as Add
    // would have, in memory order rather than one cache miss per key. Room in the index is made here, so
    // IndexPending cannot fail.
    void AddUnindexed(const QString& key, V* value)
    {
        if (pending_ == kNone)
            pending_ = entries_.size();
        index_.Reserve(entries_.size() + 1);
        entries_.emplace_back(key, value);
    }
    void IndexPending() noexcept
    {
        if (pending_ == kNone)
            return;
        const size_t first = pending_;
        pending_ = kNone;
        index_.InsertMany(
            entries_.size() - first, [this, first](size_t i) { return ItemOf(first + i); }, TextOf());
    }
    bool Exists(QStringView key) const { return Find(key, TKeyIndex::CodeOf(key)) != nullptr; }
    bool Exists(const QString& key) const { return Exists(QStringView(key)); }
    // The value of the first entry under `key`, or null when there is none.
    V* GetValues(QStringView key) const
    {
        const quint64 code = TKeyIndex::CodeOf(key);
        const quint64* payload = Find(key, code);
        if (!payload)
            return nullptr;
        return TKeyIndex::IsExact(code) ? reinterpret_cast<V*>(quintptr(*payload))
                                        : entries_[*payload].second;
    }
    V* GetValues(const QString& key) const { return GetValues(QStringView(key)); }
    // Starts fetching what a probe for `key` will read first; for callers that know their keys early.
    void Prefetch(QStringView key) const { index_.Prefetch(TKeyIndex::CodeOf(key)); }
    int Count() const { return int(entries_.size()); }
    const QString& Keys(int index) const { return entries_[size_t(index)].first; }
    V* Values(int index) const { return entries_[size_t(index)].second; }
    void Reserve(qsizetype entries)
    {
        entries_.reserve(size_t(entries));
        index_.Reserve(size_t(entries));
    }

private:
    using Entry = std::pair<QString, V*>;
    static constexpr size_t kNone = size_t(-1);

    // A digit key's code is the key itself, so its slot carries the first value and a probe reads
    // nothing else; any other key's slot carries the entry, whose text confirms the match.
    TKeyIndex::Item ItemOf(size_t position) const
    {
        const Entry& entry = entries_[position];
        const quint64 code = TKeyIndex::CodeOf(entry.first);
        return {code, TKeyIndex::IsExact(code) ? quint64(quintptr(entry.second)) : quint64(position)};
    }

    auto TextOf() const
    {
        return [this](quint64 position) { return QStringView(entries_[position].first); };
    }
    const quint64* Find(QStringView key, quint64 code) const { return index_.Find(key, code, TextOf()); }

    std::vector<Entry, TLargeAllocator<Entry>> entries_;
    TKeyIndex index_;
    size_t pending_ = kNone; // the first entry added by AddUnindexed whose key is not filed yet
};

// The two sizes of the table: the segment table and the per-file tables. Capacity is only a hint.
template <class V> class TCnHashTableMedium : public TCnHashTable<V> {
public:
    explicit TCnHashTableMedium(int initialCapacity = 0) { this->Reserve(initialCapacity); }
};

template <class V> class TCnHashTableSmall : public TCnHashTable<V> {
public:
    explicit TCnHashTableSmall(int initialCapacity = 0) { this->Reserve(initialCapacity); }
};

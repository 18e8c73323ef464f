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
        const size_t position = entries_.size();
        entries_.emplace_back(key, value);
        // A digit key's code is the key itself, so its slot carries the first value and a probe reads
        // nothing else; any other key's slot carries the entry, whose text confirms the match.
        const quint64 code = TKeyIndex::CodeOf(key);
        const quint64 payload = TKeyIndex::IsExact(code) ? quint64(quintptr(value)) : quint64(position);
        try {
            index_.Insert(key, code, payload, TextOf());
        } catch (...) {
            entries_.pop_back();
            throw;
        }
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

    auto TextOf() const
    {
        return [this](quint64 position) { return QStringView(entries_[position].first); };
    }
    const quint64* Find(QStringView key, quint64 code) const { return index_.Find(key, code, TextOf()); }

    std::vector<Entry, TLargeAllocator<Entry>> entries_;
    TKeyIndex index_;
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

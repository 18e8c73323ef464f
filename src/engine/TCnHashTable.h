#pragma once

// Keyed table: entries in insertion order plus a hash index on the key. A repeated key is stored as a
// separate entry; GetValues gives the first entry added under a key, the same one every time. The table
// never owns its values. Const operations are safe for concurrent readers of an unchanging table.

#include <QHash>
#include <QString>

#include <utility>
#include <vector>

template <class V>
class TCnHashTable {
public:
    void Add(const QString& key, V* value)
    {
        entries_.emplace_back(key, value);
        // One probe: a new key gets its slot and this value; a repeated key keeps its first value.
        const qsizetype before = first_.size();
        V*& first = first_[key];
        if (first_.size() != before)
            first = value;
    }
    bool Exists(const QString& key) const { return first_.contains(key); }
    // The value of the first entry under `key`, or null when there is none.
    V* GetValues(const QString& key) const { return first_.value(key, nullptr); }
    int Count() const { return int(entries_.size()); }
    const QString& Keys(int index) const { return entries_[size_t(index)].first; }
    V* Values(int index) const { return entries_[size_t(index)].second; }
    void Reserve(qsizetype entries)
    {
        entries_.reserve(size_t(entries));
        first_.reserve(entries);
    }

private:
    std::vector<std::pair<QString, V*>> entries_;
    QHash<QString, V*> first_; // each key's first value, so a probe touches no entry
};

// The two sizes of the table: the segment table and the per-file tables. Capacity is only a hint.
template <class V>
class TCnHashTableMedium : public TCnHashTable<V> {
public:
    explicit TCnHashTableMedium(int initialCapacity = 0) { this->Reserve(initialCapacity); }
};

template <class V>
class TCnHashTableSmall : public TCnHashTable<V> {
public:
    explicit TCnHashTableSmall(int initialCapacity = 0) { this->Reserve(initialCapacity); }
};

#pragma once

// The numbers seen so far in one pass over a file's rows, to tell which rows repeat an earlier number.
// Numbers compare by their key (NumberRules::TNumberCell): "+86 138 0013 8000" repeats "13800138000". A
// key of digits is held by its code alone; any other key is viewed where it stands, not copied, so its
// text must stay unchanged until Clear. The duplicate filter and the lookup both judge with it.

#include "engine/TKeyIndex.h"

#include <QStringView>

#include <vector>

class TRepeatIndex {
public:
    // Makes room for `numbers` numbers, so the pass never grows the index.
    void Reserve(size_t numbers) { index_.Reserve(numbers); }
    // Starts fetching what IsRepeat will probe for `number`, for a call a little later.
    void Prefetch(QStringView number) const { index_.Prefetch(TKeyIndex::CodeOf(number)); }
    // True when `number` was seen earlier in this pass; else it is remembered. An empty number cell is
    // no number, so it never repeats.
    bool IsRepeat(QStringView number);
    // Forgets every number, and the views of the rows' texts with them.
    void Clear();

private:
    TKeyIndex index_;
    std::vector<QStringView> texts_; // keys not of digits, at the position their code carries
};

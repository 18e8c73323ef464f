#pragma once

// Where the later steps read a number's lookup result: the record's objdata, where the lookup kept one
// result per matched row for the grid; or, where it kept none (vorka-batch, which shows no rows), the
// segment table, asked again for each number. A result depends on the number alone (its segment's
// record and its carrier), so both give the same answer; the second holds no million results in memory.
// A cell the number rule does not resolve (NumberRules::TNumberCell) has no result either way.

#include "engine/NumberRules.h"
#include "engine/TAreaInfo.h"
#include "engine/TCnHashTable.h"
#include "engine/TGetData.h"

#include <QStringView>

class TNumberResults {
public:
    // `kept` is used when set, else `segments`; with neither no number has a result.
    TNumberResults(const TCnHashTableSmall<TGetData>* kept, const TSegmentTable* segments)
        : kept_(kept), segments_(kept ? nullptr : segments)
    {
    }

    using TNumberCell = NumberRules::TNumberCell;

    // Starts fetching what Find will read for this cell.
    void Prefetch(const TNumberCell& cell) const;
    // Find in two steps, for callers that batch their numbers (NumberCells::ForEachProbed): Locate finds
    // where the result lies and starts fetching it, Result reads it.
    struct TLocated {
        const TGetData* kept = nullptr;
        const TAreaInfo* info = nullptr;
    };
    TLocated Locate(const TNumberCell& cell) const;
    static const TGetData* Result(const TLocated& located, const TNumberCell& cell, TGetData& made);
    // The result of a number cell, or null. A result made from the segment table is `made`, whose
    // texts view the cell's key and the table's texts without sharing them: a million rows
    // then cost no reference counting (which threads asking at once would fight over). Copy a text
    // with QString(text.constData(), text.size()) to keep it longer than the table and the row.
    const TGetData* Find(const TNumberCell& cell, TGetData& made) const;
    // The result the lookup keeps for a number key whose segment is `info`; its texts are shared.
    static TGetData Make(QString number, const TAreaInfo& info);

private:
    const TCnHashTableSmall<TGetData>* kept_;
    const TSegmentTable* segments_;
};

#pragma once

// What the lookup and the duplicate filter found in each row, kept where the export writes its copy from
// the very rows the reading gave (vorka-batch): the export then walks these once, in row order, instead
// of cutting every row again, finding each number's result again and asking the filter again. A plain
// value inside the record's data; it moves with the data and is never shared between threads.

#include "base/LargeMemory.h"
#include "engine/TAreaInfo.h"

#include <QStringList>

#include <vector>

// One row as the lookup saw it.
struct TRowMatch {
    const TAreaInfo* info = nullptr; // the number's segment; null when it has no result
    quint8 carrier = 0;              // index into TRowFindings::carriers, where info is set
    bool hasNumber = false;          // the number cell holds text
    bool eleven = false;             // its key has eleven characters (the rows the export writes to)
    bool normalised = false;         // a number written otherwise than as 11 plain digits
};

struct TRowFindings {
    // One per row the lookup was given, the header first (never matched); empty when none was recorded.
    std::vector<TRowMatch, TLargeAllocator<TRowMatch>> matches;
    // The carrier texts the matches name (NumberRules::CarrierOf): a handful of constant texts.
    QStringList carriers;
    // Indices of the rows the duplicate filter removed, ascending, counted in the rows it was given.
    std::vector<qint32> removed;
    bool removedKnown = false; // the last filter recorded `removed` from the rows the lookup saw
    // Where nothing shows the rows and the filter comes next, the lookup judges the repeats on a thread
    // beside its own: the rows that repeat an earlier number, ascending, and each one's number, for the
    // filter to take. The filter then leaves the removed rows in the
    // record's list (removedListed), so the list shared with the rows as read is not copied.
    bool repeatsJudged = false;
    std::vector<qint32> repeatRows;
    QStringList repeatNumbers;
    bool removedListed = false; // the rows in `removed` are still in the record's row list

    // The index of `carrier` in carriers; false when there is no room for another.
    bool CarrierIndex(const QString& carrier, quint8& index)
    {
        for (qsizetype i = 0; i < carriers.size(); ++i) {
            if (carriers[i].constData() == carrier.constData() || carriers[i] == carrier) {
                index = quint8(i);
                return true;
            }
        }
        if (carriers.size() >= 256)
            return false;
        index = quint8(carriers.size());
        carriers.push_back(carrier);
        return true;
    }
};

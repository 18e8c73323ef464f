#pragma once

#include "engine/TAreaInfo.h"

#include <QList>
#include <QString>
#include <QStringView>

struct TRecordData;
class TGetData;

// A looked-up record's rows as the grid shows them: each with its number's province, city, carrier and
// card type where the lookup writes them (ResultColumn::WithResult). Where the lookup kept no results
// the rows stay as read, and the results of the rows shown are asked from the segment table: a page of
// rows costs a few probes, where a million extended row texts and results would cost hundreds of
// megabytes and most of the lookup's time. A record whose rows carry their results already (the lookup
// kept them), or that was not looked up, shows its rows as they are.
class TRowResults {
public:
    TRowResults() = default; // rows as they are
    // `segments` must outlive this; the record's data is not kept.
    TRowResults(const TRecordData& record, const TSegmentTable* segments);

    // Whether rows are shown with results added.
    bool Active() const { return segments_ != nullptr; }
    // `row` with its results, or as it is when its number has none.
    QString Row(const QString& row) const;

private:
    const TSegmentTable* segments_ = nullptr;
    int numberColumn_ = -1; // 0-based
    int lastFilled_ = -1;   // the results go after this 0-based cell
    bool strict_ = false;
    mutable QList<QStringView> cells_; // scratch, so a page allocates no cell list per row
};

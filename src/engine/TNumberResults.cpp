/*
 * Answers a number cell from one of two sources: the kept results, keyed by the cell's key, or the
 * segment table, keyed by NumberRules::SegmentKey of that key. Locate finds the entry and starts
 * fetching it, Result turns it into a TGetData, and Find runs the two in turn. A cell that is not
 * resolvable finds nothing in either.
 */
#include "engine/TNumberResults.h"

void TNumberResults::Prefetch(const TNumberCell& cell) const
{
    if (!cell.resolvable)
        return;
    if (kept_)
        kept_->Prefetch(cell.key);
    else if (segments_)
        segments_->Prefetch(NumberRules::SegmentKey(cell.key));
}

TNumberResults::TLocated TNumberResults::Locate(const TNumberCell& cell) const
{
    TLocated located;
    if (!cell.resolvable)
        return located;
    if (kept_) {
        located.kept = kept_->GetValues(cell.key);
        __builtin_prefetch(located.kept);
    } else if (segments_) {
        located.info = segments_->GetValues(NumberRules::SegmentKey(cell.key));
        if (located.info) {
            __builtin_prefetch(&located.info->proi);
            __builtin_prefetch(&located.info->card);
        }
    }
    return located;
}

const TGetData* TNumberResults::Result(const TLocated& located, const TNumberCell& cell, TGetData& made)
{
    // A kept result, or null, is returned as it is; only a segment record has to be built into
    // `made`.
    if (!located.info)
        return located.kept;
    // fromRawData copies nothing, so `made` is good only while the cell's row and the table's
    // texts live, and it is overwritten by the next call.
    const auto view = [](QStringView text) { return QString::fromRawData(text.data(), text.size()); };
    made.mob = view(cell.key);
    made.pro = view(located.info->proi);
    made.city = view(located.info->city);
    made.card = view(located.info->card);
    made.YYS = NumberRules::CarrierOf(cell.key, located.info->card);
    return &made;
}

const TGetData* TNumberResults::Find(const TNumberCell& cell, TGetData& made) const
{
    return Result(Locate(cell), cell, made);
}

TGetData TNumberResults::Make(QString number, const TAreaInfo& info)
{
    const QString carrier = NumberRules::CarrierOf(number, info.card);
    return {std::move(number), info.proi, info.city, info.card, carrier};
}

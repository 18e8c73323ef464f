#include "engine/TNumberResults.h"

#include "engine/NumberRules.h"

void TNumberResults::Prefetch(QStringView number) const
{
    if (kept_)
        kept_->Prefetch(number);
    else if (segments_)
        segments_->Prefetch(NumberRules::SegmentKey(number));
}

const TGetData* TNumberResults::Find(QStringView number, TGetData& made) const
{
    if (kept_)
        return kept_->GetValues(number);
    const TAreaInfo* info = segments_ ? segments_->GetValues(NumberRules::SegmentKey(number)) : nullptr;
    if (!info)
        return nullptr;
    made = Make(QString::fromRawData(number.data(), number.size()), *info);
    return &made;
}

TGetData TNumberResults::Make(QString number, const TAreaInfo& info)
{
    const QString carrier = NumberRules::CarrierOf(number);
    return {std::move(number), info.proi, info.city, info.card, carrier};
}

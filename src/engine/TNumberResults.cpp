#include "engine/TNumberResults.h"

#include "engine/NumberRules.h"

void TNumberResults::Prefetch(QStringView number) const
{
    if (kept_)
        kept_->Prefetch(number);
    else if (segments_)
        segments_->Prefetch(NumberRules::SegmentKey(number));
}

TNumberResults::TLocated TNumberResults::Locate(QStringView number) const
{
    TLocated located;
    if (kept_) {
        located.kept = kept_->GetValues(number);
        __builtin_prefetch(located.kept);
    } else if (segments_) {
        located.info = segments_->GetValues(NumberRules::SegmentKey(number));
        if (located.info) {
            __builtin_prefetch(&located.info->proi);
            __builtin_prefetch(&located.info->card);
        }
    }
    return located;
}

const TGetData* TNumberResults::Result(const TLocated& located, QStringView number, TGetData& made)
{
    if (!located.info)
        return located.kept;
    const auto view = [](QStringView text) { return QString::fromRawData(text.data(), text.size()); };
    made.mob = view(number);
    made.pro = view(located.info->proi);
    made.city = view(located.info->city);
    made.card = view(located.info->card);
    made.YYS = NumberRules::CarrierOf(number);
    return &made;
}

const TGetData* TNumberResults::Find(QStringView number, TGetData& made) const
{
    return Result(Locate(number), number, made);
}

TGetData TNumberResults::Make(QString number, const TAreaInfo& info)
{
    const QString carrier = NumberRules::CarrierOf(number);
    return {std::move(number), info.proi, info.city, info.card, carrier};
}

#include "sheets/TExportPlan.h"

#include "engine/NumberCells.h"
#include "engine/TFileList.h"
#include "engine/TKeyIndex.h"
#include "engine/TNumberResults.h"

#include <QSet>

namespace {

constexpr qsizetype kNumberLength = 11;
constexpr qint32 kProgressEvery = 5;
constexpr size_t kRecordsAhead = 8;

} // namespace

TExportPlan TExportPlan::For(const TRecordData& record)
{
    TExportPlan plan;
    plan.sheet_ = record.SheetPage;
    plan.iCol_ = record.iCol;
    plan.iMobCol_ = record.iMobCol;
    plan.strict_ = record.bStrictNumbers;
    plan.objdata_ = record.objdata.get();
    plan.objFilter_ = record.objFilter.get();
    return plan;
}

TExportPlan::TRemovedBits::TRemovedBits(const TCnHashTableSmall<TNoValue>* removed)
{
    if (!removed || removed->Count() == 0)
        return;
    // About sixteen bits a number: one in sixteen numbers never removed still asks the filter.
    size_t bits = 4096;
    while (bits < size_t(removed->Count()) * 16 && bits < (size_t(1) << 24))
        bits <<= 1;
    bits_.assign(bits / 64, 0);
    mask_ = bits - 1;
    for (int i = 0; i < removed->Count(); ++i) {
        const size_t bit = BitOf(TKeyIndex::CodeOf(removed->Keys(i)));
        bits_[bit >> 6] |= quint64(1) << (bit & 63);
    }
}

size_t TExportPlan::TResultTexts::HashOf(const TKey& key)
{
    quint64 hash = 0;
    for (const QChar* text : key)
        hash = (hash ^ quint64(quintptr(text))) * 0x9E3779B97F4A7C15ULL;
    return size_t(hash >> 32);
}

void TExportPlan::TResultTexts::Grow()
{
    std::vector<TSlot> old(slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (TSlot& slot : old) {
        if (slot.texts.isEmpty())
            continue;
        size_t at = HashOf(slot.key) & mask;
        while (!slots_[at].texts.isEmpty())
            at = (at + 1) & mask;
        slots_[at] = std::move(slot);
    }
}

QStringList TExportPlan::TResultTexts::Of(const QString& pro, const QString& city, const QString& carrier,
                                          const QString& card, bool own)
{
    // Province, city and card are the segment table's own shared texts and the carrier one of four, so
    // the texts' addresses tell the combinations apart.
    const TKey key{pro.constData(), city.constData(), carrier.constData(), card.constData()};
    const size_t mask = slots_.size() - 1;
    size_t at = HashOf(key) & mask;
    while (!slots_[at].texts.isEmpty()) {
        if (slots_[at].key == key)
            return slots_[at].texts;
        at = (at + 1) & mask;
    }
    // Texts of their own: a result made from the segment table only views the table's.
    const auto copy = [own](const QString& text) {
        return own ? QString(text.constData(), text.size()) : text;
    };
    slots_[at] = {key, QStringList{copy(pro), copy(city), copy(carrier), copy(card)}};
    const QStringList texts = slots_[at].texts;
    if (++used_ * 2 > slots_.size())
        Grow();
    return texts;
}

TSheetChanges TExportPlan::Make(const QStringList& rows, const Progress& progress) const
{
    TSheetChanges changes;
    changes.sheet = sheet_;
    changes.firstCol = iCol_ + 1;
    if (iMobCol_ <= 0)
        return changes;
    changes.writes.reserve(size_t(rows.size()));
    if (FindingsHold(rows))
        MakeFromFindings(rows, changes, progress);
    else
        MakeFromRows(rows, changes, progress);
    return changes;
}

bool TExportPlan::FindingsHold(const QStringList& rows) const
{
    // Without the filter's own record of what it removed, its numbers are asked row by row.
    return findings_ && findings_->matches.size() == size_t(rows.size()) && !rows.isEmpty() &&
           (!objFilter_ || findings_->removedKnown);
}

// One pass over what the lookup and the filter recorded, in row order. The header was never looked up or
// filtered: it is planned from its text.
void TExportPlan::MakeFromFindings(const QStringList& rows, TSheetChanges& changes,
                                   const Progress& progress) const
{
    MakeFromRows(rows.first(1), changes, progress);
    TResultTexts texts;
    auto removed = findings_->removed.cbegin();
    const auto removedEnd = findings_->removed.cend();
    const auto& matches = findings_->matches;
    for (size_t index = 1; index < matches.size(); ++index) {
        const qint32 row = qint32(index + 1);
        if (removed != removedEnd && size_t(*removed) == index) {
            changes.deletedRows.push_back(row);
            ++removed;
            continue;
        }
        // The segment record a few rows on, on its way while this row is planned: the records lie
        // all over a table of tens of megabytes.
        if (index + kRecordsAhead < matches.size() && matches[index + kRecordsAhead].info)
            __builtin_prefetch(matches[index + kRecordsAhead].info);
        const TRowMatch& match = matches[index];
        if (!match.eleven)
            continue;
        if (match.info)
            changes.writes.push_back(
                {row, texts.Of(match.info->proi, match.info->city, findings_->carriers[match.carrier],
                               match.info->card, false)});
        const qint32 shownRow = row - qint32(changes.deletedRows.size());
        if (progress && shownRow % kProgressEvery == 0)
            progress(shownRow);
    }
}

void TExportPlan::MakeFromRows(const QStringList& rows, TSheetChanges& changes,
                               const Progress& progress) const
{
    QSet<QString> kept; // repeated numbers whose first row has been seen
    const TRemovedBits removed(objFilter_);
    TResultTexts texts;
    const TNumberResults results(objdata_, segments_);
    TGetData made;
    using TLocated = TNumberResults::TLocated;
    using TNumberCell = TNumberResults::TNumberCell;
    NumberCells::ForEachProbed(
        rows, 0, iMobCol_ - 1, strict_,
        [&](const TNumberCell& cell) {
            if (objFilter_ && removed.MayHold(TKeyIndex::CodeOf(cell.key)))
                objFilter_->Prefetch(cell.key);
            if (cell.key.size() == kNumberLength)
                results.Prefetch(cell);
        },
        [&](const TNumberCell& cell) {
            return cell.key.size() == kNumberLength ? results.Locate(cell) : TLocated();
        },
        [&](qsizetype index, const TNumberCell& cell, const TLocated& located) {
            PlanRow(qint32(index + 1), cell.key, TNumberResults::Result(located, cell, made), removed, kept,
                    texts, changes, progress);
        });
}

// `data` is the result of the number, null when it has none.
void TExportPlan::PlanRow(qint32 row, QStringView key, const TGetData* data, const TRemovedBits& removed,
                          QSet<QString>& kept, TResultTexts& texts, TSheetChanges& changes,
                          const Progress& progress) const
{
    // A key over the cell's own characters: no copy per row.
    const QString number = QString::fromRawData(key.data(), key.size());
    // The header is no data row: the filter never removes it nor counts it as a number's first row.
    if (row > 1 && objFilter_ && removed.MayHold(TKeyIndex::CodeOf(key)) && objFilter_->Exists(number)) {
        if (kept.contains(number)) {
            changes.deletedRows.push_back(row);
            return;
        }
        kept.insert(key.toString());
    }
    if (number.size() != kNumberLength)
        return;
    if (data)
        changes.writes.push_back({row, texts.Of(*data)});
    const qint32 shownRow = row - qint32(changes.deletedRows.size());
    if (progress && shownRow % kProgressEvery == 0)
        progress(shownRow);
}

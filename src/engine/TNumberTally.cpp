#include "engine/TNumberTally.h"

#include "engine/NumberCells.h"
#include "engine/TFileList.h"
#include "engine/TNumberResults.h"

namespace {

// One more under `name`; a new name gets a text of its own, as a result made from the segment table
// only views the table's.
void CountUnder(QHash<QString, qint64>& counts, const QString& name)
{
    auto found = counts.find(name);
    if (found == counts.end())
        found = counts.insert(QString(name.constData(), name.size()), 0);
    ++*found;
}

} // namespace

TNumberTally::TSource TNumberTally::TSource::Of(const TRecordData& record)
{
    TSource source;
    source.rows = record.SLData;
    source.iMobCol = record.iMobCol;
    source.bStrictNumbers = record.bStrictNumbers;
    source.results = record.objdata.get();
    source.removed = record.objFilter ? record.objFilter->Count() : 0;
    return source;
}

TNumberTally TNumberTally::Of(const TRecordData& record, const TSegmentTable* segments)
{
    return Of(TSource::Of(record), segments);
}

TNumberTally TNumberTally::Of(const TSource& source, const TSegmentTable* segments)
{
    TNumberTally tally;
    // Every removed repeat was a row as read.
    tally.iRemoved = source.removed;
    tally.iRows = qMax<qint64>(source.rows.size() - 1, 0) + tally.iRemoved;
    tally.CountRows(source, segments);
    return tally;
}

void TNumberTally::CountRows(const TSource& source, const TSegmentTable* segments)
{
    const int column = source.iMobCol - 1;
    if (column < 0)
        return;
    const TNumberResults results(source.results, segments);
    TGetData made;
    using TNumberCell = TNumberResults::TNumberCell;
    NumberCells::ForEachProbed(
        source.rows, 1, column, source.bStrictNumbers,
        [&results](const TNumberCell& cell) { results.Prefetch(cell); },
        [&results](const TNumberCell& cell) { return results.Locate(cell); },
        [&](qsizetype, const TNumberCell& cell, const TNumberResults::TLocated& located) {
            ++iNumbers;
            iNormalised += cell.normalised ? 1 : 0;
            const TGetData* data = TNumberResults::Result(located, cell, made);
            if (!data) {
                ++iUnresolved;
                return;
            }
            ++iResolved;
            CountUnder(Provinces, data->pro);
            CountUnder(Carriers, data->YYS);
        });
}

void TNumberTally::Add(const TNumberTally& other)
{
    iRows += other.iRows;
    iNumbers += other.iNumbers;
    iNormalised += other.iNormalised;
    iResolved += other.iResolved;
    iUnresolved += other.iUnresolved;
    iRemoved += other.iRemoved;
    for (auto it = other.Provinces.cbegin(); it != other.Provinces.cend(); ++it)
        Provinces[it.key()] += it.value();
    for (auto it = other.Carriers.cbegin(); it != other.Carriers.cend(); ++it)
        Carriers[it.key()] += it.value();
}

/*
 * Counts what a batch reports for one looked-up workbook and sums these counts over a run.
 * CountRows goes through the number cells of the record's number column. It prefetches and then
 * locates each number, and the per-number handler counts each cell as resolved or unresolved and
 * tallies resolved ones by province and carrier. Add merges another tally into this one field by
 * field.
 */
#include "TBatchTally.h"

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

void TBatchTally::CountRows(const TFileList& record, const TSegmentTable* segments)
{
    // iMobCol is 1-based; a value below 1 leaves the tally untouched. For example, 3 reads column
    // index 2.
    const int column = record.iMobCol - 1;
    if (column < 0)
        return;
    const TNumberResults results(record.objdata, segments);
    TGetData made;
    NumberCells::ForEachProbed(
        record.SLData, 1, column, [&results](QStringView number) { results.Prefetch(number); },
        [&results](QStringView number) { return results.Locate(number); },
        [&](qsizetype, QStringView number, const TNumberResults::TLocated& located) {
            ++iNumbers;
            const TGetData* data = TNumberResults::Result(located, number, made);
            // A number the lookup could not place counts as unresolved and goes into neither map.
            if (!data) {
                ++iUnresolved;
                return;
            }
            ++iResolved;
            CountUnder(Provinces, data->pro);
            CountUnder(Carriers, data->YYS);
        });
}

void TBatchTally::Add(const TBatchTally& other)
{
    iRows += other.iRows;
    iNumbers += other.iNumbers;
    iResolved += other.iResolved;
    iUnresolved += other.iUnresolved;
    iRemoved += other.iRemoved;
    for (auto it = other.Provinces.cbegin(); it != other.Provinces.cend(); ++it)
        Provinces[it.key()] += it.value();
    for (auto it = other.Carriers.cbegin(); it != other.Carriers.cend(); ++it)
        Carriers[it.key()] += it.value();
}

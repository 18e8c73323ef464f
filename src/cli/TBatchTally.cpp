#include "TBatchTally.h"

#include "engine/NumberCells.h"
#include "engine/TFileList.h"
#include "engine/TNumberResults.h"

void TBatchTally::CountRows(const TFileList& record, const TSegmentTable* segments)
{
    const int column = record.iMobCol - 1;
    if (column < 0)
        return;
    const TNumberResults results(record.objdata, segments);
    TGetData made;
    NumberCells::ForEach(
        record.SLData, 1, column, [&results](QStringView number) { results.Prefetch(number); },
        [&](qsizetype, QStringView number) {
            ++iNumbers;
            const TGetData* data = results.Find(number, made);
            if (!data) {
                ++iUnresolved;
                return;
            }
            ++iResolved;
            ++Provinces[data->pro];
            ++Carriers[data->YYS];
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

#include "TBatchTally.h"

#include "engine/NumberCells.h"
#include "engine/TFileList.h"

void TBatchTally::CountRows(const TFileList& record)
{
    const int column = record.iMobCol - 1;
    if (column < 0)
        return;
    const auto* objdata = record.objdata;
    NumberCells::ForEach(
        record.SLData, 1, column,
        [objdata](QStringView number) {
            if (objdata)
                objdata->Prefetch(number);
        },
        [&](qsizetype, QStringView number) {
            ++iNumbers;
            const TGetData* data =
                objdata ? objdata->GetValues(QString::fromRawData(number.data(), number.size())) : nullptr;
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

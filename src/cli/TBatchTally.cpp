#include "TBatchTally.h"

#include "engine/RowCells.h"
#include "sheets/TFileList.h"

void TBatchTally::CountRows(const TFileList& record)
{
    const int column = record.iMobCol - 1;
    if (column < 0)
        return;
    QList<QStringView> cells;
    for (qsizetype i = 1; i < record.SLData.size(); ++i) {
        RowCells::Split(record.SLData[i], cells);
        if (cells.size() <= column)
            continue;
        const QStringView number = RowCells::Trim(cells[column]);
        if (number.isEmpty())
            continue;
        ++iNumbers;
        const TGetData* data =
            record.objdata ? record.objdata->GetValues(QString::fromRawData(number.data(), number.size()))
                           : nullptr;
        if (!data) {
            ++iUnresolved;
            continue;
        }
        ++iResolved;
        ++Provinces[data->pro];
        ++Carriers[data->YYS];
    }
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

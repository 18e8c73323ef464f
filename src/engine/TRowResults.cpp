/*
 * Fills in a row's results when it is shown: the constructor takes the number column, the cell
 * after which results go and the strict rule from the record, and Row reads each row's number and
 * finds its result through TNumberResults over the segment table.
 */
#include "engine/TRowResults.h"

#include "engine/NumberRules.h"
#include "engine/ResultColumn.h"
#include "engine/RowCells.h"
#include "engine/TFileList.h"
#include "engine/TNumberResults.h"

TRowResults::TRowResults(const TRecordData& record, const TSegmentTable* segments)
{
    // The lookup sets the number column and counts what it matched; with nothing matched there is
    // nothing to add.
    if (!segments || record.objdata || record.iMobCol <= 0 || record.iResolvedRows <= 0 ||
        record.SLData.size() < 2)
        return;
    segments_ = segments;
    numberColumn_ = record.iMobCol - 1;
    strict_ = record.bStrictNumbers;
    // A positive iCol gives the last filled cell, 1-based; otherwise the row at index 1 is split
    // and measured.
    if (record.iCol > 0) {
        lastFilled_ = record.iCol - 1;
    } else {
        RowCells::Split(record.SLData.at(1), cells_);
        lastFilled_ = NumberRules::LastFilledCell(cells_);
    }
}

QString TRowResults::Row(const QString& row) const
{
    if (!segments_)
        return row;
    RowCells::Split(row, cells_);
    if (cells_.size() <= numberColumn_)
        return row;
    NumberRules::TNumberDigits digits;
    const NumberRules::TNumberCell cell =
        NumberRules::ReadNumber(RowCells::Trim(cells_[numberColumn_]), strict_, digits);
    TGetData made;
    const TGetData* data = TNumberResults(nullptr, segments_).Find(cell, made);
    return data ? ResultColumn::WithResult(row, cells_, lastFilled_, *data) : row;
}

#include "engine/TSearchData.h"

#include "engine/NumberRules.h"
#include "engine/RowCells.h"
#include "sheets/TFileList.h"

namespace {
constexpr qsizetype kProgressStep = 200;
constexpr qsizetype kStopCheckMask = 4095; // look at a stop request every 4096 rows
} // namespace

TSearchData::TSearchData(WindowHandle Phandle, TFileList* objFile, const TSegmentTable* objarea)
    : SLList(&objFile->SLData), FileList(objFile), _objarea(objarea), _Phandle(Phandle)
{
}

void TSearchData::Execute()
{
    try {
        const qsizetype count = SLList->size();
        if (!FileList->objdata) {
            FileList->objdata = new TCnHashTableSmall<TGetData>(0);
            FileList->objdata->Reserve(count); // most rows of a number list resolve
        }
        FileList->ReserveResults(count);
        PostMessage(_Phandle, MSG_PROGRESS, 1, count);
        LookUpRows(count);
    } catch (...) {
        // Rows already handled keep their results; the window still hears that the work has ended.
    }
    PostMessage(_Phandle, MSG_PROGRESS, 3, SLList->size());
}

void TSearchData::LookUpRows(qsizetype count)
{
    if (count < 2)
        return;
    QString* rows = SLList->data(); // detach once, not per row
    int numberColumn = -1;
    int lastFilled = 0;
    for (qsizetype i = 1; i < count; ++i) {
        if ((i & kStopCheckMask) == 0 && Stopping())
            return;
        RowCells::Split(rows[i], SLCol);
        if (i == 1) {
            lastFilled = NumberRules::LastFilledCell(SLCol);
            numberColumn = NumberRules::FindNumberColumn(SLCol);
            FileList->iMobCol = numberColumn + 1;
            if (numberColumn < 0)
                return;
        }
        if (SLCol.size() <= numberColumn)
            continue;
        const QStringView number = RowCells::Trim(SLCol[numberColumn]);
        if (const TAreaInfo* info = _objarea->GetValues(NumberRules::SegmentKey(number)))
            AddResult(rows[i], number, *info, lastFilled);
        if (i % kProgressStep == 0)
            PostMessage(_Phandle, MSG_PROGRESS, 2, i);
    }
}

// Keeps the result and writes its four cells: over cells lastFilled+1 .. +4 when the row reaches past
// them, else after the row's text.
void TSearchData::AddResult(QString& row, QStringView number, const TAreaInfo& info, int lastFilled)
{
    // Province, city and card share the segment table's texts; only the number is new, and the entry's
    // key shares it.
    TGetData* result = FileList->NewResult(
        {number.toString(), info.proi, info.city, info.card, NumberRules::CarrierOf(number)});
    FileList->objdata->Add(result->mob, result);
    const TGetData& data = *result;

    if (SLCol.size() > lastFilled + 4) {
        SLCol[lastFilled + 1] = data.pro;
        SLCol[lastFilled + 2] = data.city;
        SLCol[lastFilled + 3] = data.YYS;
        SLCol[lastFilled + 4] = data.card;
        row = RowCells::Join(SLCol); // built before the old text, which SLCol views, goes
        return;
    }
    QString extended;
    extended.reserve(row.size() + 4 + data.pro.size() + data.city.size() + data.YYS.size() +
                     data.card.size());
    extended.append(row);
    for (const QString* cell : {&data.pro, &data.city, &data.YYS, &data.card}) {
        extended.append(QLatin1Char('\t'));
        extended.append(*cell);
    }
    row = std::move(extended);
}

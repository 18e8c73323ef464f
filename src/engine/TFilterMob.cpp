#include "engine/TFilterMob.h"

#include "engine/NumberRules.h"
#include "engine/RowCells.h"
#include "sheets/TFileList.h"

namespace {
constexpr qsizetype kProgressStep = 200;
constexpr qsizetype kStopCheckMask = 4095; // look at a stop request every 4096 rows
} // namespace

TFilterMob::TFilterMob(WindowHandle PHandle, TFileList* objFile)
    : SLList(&objFile->SLData), FileList(objFile), _PHandle(PHandle)
{
}

void TFilterMob::Execute()
{
    try {
        if (!FileList->objFilter)
            FileList->objFilter = new TCnHashTableSmall<TNoValue>(0);
        PostMessage(_PHandle, MSG_PROGRESS, 1, SLList->size());
        FilterRows();
    } catch (...) {
        // Rows already removed stay removed; the window still hears that the work has ended.
    }
    objhash.Clear(); // its views point into the rows, which belong to the record
    textNumbers.clear();
    PostMessage(_PHandle, MSG_PROGRESS, 3, SLList->size());
}

// One pass that compacts the list in place: kept rows move up over removed ones and the list is cut at
// the end. Positions and messages are those of deleting each repeat where it stands.
void TFilterMob::FilterRows()
{
    const qsizetype count = SLList->size();
    if (count < 2)
        return;
    QString* rows = SLList->data(); // detach once, not per row
    objhash.Reserve(size_t(count));
    qsizetype kept = 1; // the header stays
    qsizetype next = 1;
    try {
        int numberColumn = -1;
        while (next < count) {
            if ((next & kStopCheckMask) == 0 && Stopping())
                break;
            RowCells::Split(rows[next], SLCol);
            if (next == 1) {
                numberColumn = NumberRules::FindNumberColumn(SLCol);
                FileList->iMobCol = numberColumn + 1;
                if (numberColumn < 0)
                    break;
            }
            const qsizetype position = kept; // the row's index in the list as it shrinks
            const bool hasNumberCell = SLCol.size() > numberColumn;
            const bool removed = hasNumberCell && IsRepeat(RowCells::Trim(SLCol[numberColumn]));
            if (!removed) {
                if (kept != next)
                    rows[kept] = std::move(rows[next]);
                ++kept;
            }
            ++next;
            if (hasNumberCell && position % kProgressStep == 0)
                PostMessage(_PHandle, MSG_PROGRESS, 2, position);
        }
    } catch (...) {
        // Falls through: the rows not examined yet are kept below.
    }
    for (; next < count; ++next, ++kept) {
        if (kept != next)
            rows[kept] = std::move(rows[next]);
    }
    SLList->resize(kept);
}

// True when the number was seen earlier in this run; then it is recorded as removed. An empty number
// cell is no number, so it never repeats.
bool TFilterMob::IsRepeat(QStringView number)
{
    if (number.isEmpty())
        return false;
    const quint64 code = TKeyIndex::CodeOf(number);
    const bool byText = !TKeyIndex::IsExact(code);
    if (byText)
        textNumbers.push_back(number); // its place, should it be new
    const auto textAt = [this](quint64 position) { return textNumbers[position]; };
    if (objhash.Insert(number, code, byText ? textNumbers.size() - 1 : 0, textAt)) // one probe
        return false;
    if (byText)
        textNumbers.pop_back();
    FileList->objFilter->Add(number.toString(), nullptr);
    return true;
}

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
    objhash.clear(); // its views point into the rows, which belong to the record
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
    objhash.reserve(count);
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
    const qsizetype before = objhash.size();
    objhash.insert(number); // one probe: the set grows only for a new number
    if (objhash.size() != before)
        return false;
    FileList->objFilter->Add(number.toString(), nullptr);
    return true;
}

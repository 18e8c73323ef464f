#include "jobs/TSearchData.h"

#include "engine/NumberRules.h"
#include "engine/ResultColumn.h"
#include "engine/RowCells.h"
#include "engine/TFileList.h"
#include "engine/TNumberResults.h"
#include "engine/TRepeatIndex.h"

#include <QCoreApplication>

#include <array>
#include <future>
#include <new>

namespace {
constexpr qsizetype kProgressStep = 200;
constexpr qsizetype kStopCheckMask = 4095; // look at a stop request every 4096 rows
constexpr size_t kBatch = 32;              // rows whose probes are fetched ahead together
constexpr qsizetype kRowsAhead = 8;        // rows whose text is fetched ahead of the one being cut

// Starts fetching the first 128 bytes of a row's text.
void PrefetchText(const QString& text)
{
    const char* first = reinterpret_cast<const char*>(text.constData());
    __builtin_prefetch(first);
    __builtin_prefetch(first + 64);
}
} // namespace

TSearchData::TSearchData(TProgressPoster progress, TRecordData data, const TSegmentTable* objarea)
    : _objarea(objarea), progress_(std::move(progress)), data_(std::move(data))
{
}

void TSearchData::Execute()
{
    try {
        const qsizetype count = data_.SLData.size();
        data_.iResolvedRows = 0;
        if (keepResults_ && !data_.objdata) {
            data_.objdata = std::make_unique<TCnHashTableSmall<TGetData>>(0);
            data_.objdata->Reserve(count); // most rows of a number list resolve
        }
        if (keepResults_)
            data_.ReserveResults(count);
        // Findings of an earlier lookup, or of a filter after it, would name other rows.
        data_.rowFindings.reset();
        if (recordRows_) {
            data_.rowFindings = std::make_unique<TRowFindings>();
            data_.rowFindings->matches.resize(size_t(count));
            data_.rowFindings->repeatsJudged = judgeRepeats_ && !keepResults_;
        }
        progress_.Begin(count);
        ok_ = LookUpRows(count);
        if (!ok_)
            error_ = QCoreApplication::translate("TSearchData", "the lookup was stopped");
    } catch (const std::bad_alloc&) {
        // Rows already handled keep their results; the window still hears that the work has ended.
        error_ = QCoreApplication::translate("TSearchData", "out of memory while looking up the numbers");
    } catch (const std::exception& e) {
        error_ = QString::fromLocal8Bit(e.what());
    }
    if (data_.objdata)
        data_.objdata->IndexPending(); // the results' numbers are filed in one go, however it ended
    if (!ok_)
        data_.rowFindings.reset(); // rows not looked at have no findings
    progress_.End(data_.SLData.size());
}

bool TSearchData::LookUpRows(qsizetype count)
{
    if (count < 2)
        return true;
    // Rows are changed only where results are kept: only then is the list made the data's own.
    QString* writable = keepResults_ ? data_.SLData.data() : nullptr;
    const QString* rows = data_.SLData.constData();
    // Row 1 decides the number column. The results go after the record's result column, where the grid
    // heads them and the export writes them; a record read without one takes row 1's last filled cell.
    RowCells::Split(rows[1], SLCol);
    const int lastFilled = data_.iCol > 0 ? data_.iCol - 1 : NumberRules::LastFilledCell(SLCol);
    const bool strict = data_.bStrictNumbers;
    const int numberColumn = NumberRules::FindNumberColumn(SLCol, strict);
    data_.iMobCol = numberColumn + 1;
    if (numberColumn < 0)
        return true;

    // The repeats are judged beside the lookup; both only read the rows. The judgement is waited for
    // however the lookup ends (the future's end waits too, should the lookup throw).
    std::future<TJudgedRepeats> judged;
    if (data_.rowFindings && data_.rowFindings->repeatsJudged)
        judged = std::async(std::launch::async, [this, rows, count, numberColumn, strict] {
            return JudgeRepeats(rows, count, numberColumn, strict);
        });

    // Rows go in small batches: each row of a batch is cut into cells and the memory its probes will
    // read is fetched ahead, then the rows are handled in their order. The probes of a batch so wait for
    // memory together instead of one after another.
    std::array<TPendingRow, kBatch> batch;
    bool stopped = false;
    for (qsizetype next = 1; next < count && !stopped;) {
        size_t size = 0;
        for (; next < count && size < kBatch; ++next) {
            if ((next & kStopCheckMask) == 0 && Stopping()) {
                stopped = true;
                break;
            }
            // Each row's text is a block of its own somewhere in the heap: the text a few rows on is
            // fetched while this one is cut.
            if (next + kRowsAhead < count)
                PrefetchText(rows[next + kRowsAhead]);
            RowCells::Split(rows[next], SLCol);
            if (SLCol.size() <= numberColumn)
                continue; // no number cell: the row stays as it is
            TPendingRow& row = batch[size++];
            const NumberRules::TNumberCell cell =
                NumberRules::ReadNumber(RowCells::Trim(SLCol[numberColumn]), strict, row.digits);
            row.index = next;
            row.number = cell.key;
            row.resolvable = cell.resolvable; // else no number the rule knows: no result
            row.normalised = cell.normalised;
            row.cells = int(SLCol.size());
            row.info = nullptr;
            if (row.resolvable)
                _objarea->Prefetch(NumberRules::SegmentKey(row.number));
        }
        // The segments' records lie all over a large array: each is fetched ahead as soon as its probe
        // finds it, so the batch waits for them together too.
        for (size_t k = 0; k < size; ++k) {
            TPendingRow& row = batch[k];
            if (!row.resolvable)
                continue;
            row.info = _objarea->GetValues(NumberRules::SegmentKey(row.number));
            if (row.info) {
                __builtin_prefetch(&row.info->city);
                __builtin_prefetch(&row.info->card);
            }
        }
        for (size_t k = 0; k < size; ++k) {
            const TPendingRow& row = batch[k];
            if (row.info) {
                ++data_.iResolvedRows;
                if (writable)
                    AddResult(writable[row.index], row, lastFilled);
            }
            if (data_.rowFindings)
                RecordRow(row);
            if (row.index % kProgressStep == 0)
                progress_.At(row.index);
        }
    }
    if (judged.valid())
        TakeRepeats(judged.get());
    return !stopped;
}

void TSearchData::RecordRow(const TPendingRow& row)
{
    TRowMatch& match = data_.rowFindings->matches[size_t(row.index)];
    match.hasNumber = !row.number.isEmpty();
    match.eleven = row.number.size() == 11;
    match.normalised = row.normalised;
    if (!row.info)
        return;
    if (!data_.rowFindings->CarrierIndex(NumberRules::CarrierOf(row.number, row.info->card), match.carrier)) {
        data_.rowFindings.reset(); // more carriers than a byte tells apart: later steps read the rows
        return;
    }
    match.info = row.info;
}

// Cuts every row again for its number, as the duplicate filter does, on its own thread: nothing here
// touches the lookup's state. A normalised number's key, which views the batch, is all digits and so
// never viewed by the index; any other key views the row's text, which stays as read.
TSearchData::TJudgedRepeats TSearchData::JudgeRepeats(const QString* rows, qsizetype count, int numberColumn,
                                                      bool strict) const
{
    TJudgedRepeats judged;
    TRepeatIndex seen;
    seen.Reserve(size_t(count));
    QList<QStringView> cells;
    struct TPending {
        qsizetype index = 0;
        QStringView number;
        NumberRules::TNumberDigits digits;
    };
    // In batches, as the lookup goes: the probes of a batch wait for memory together.
    std::array<TPending, kBatch> batch;
    for (qsizetype next = 1; next < count;) {
        size_t size = 0;
        for (; next < count && size < kBatch; ++next) {
            if ((next & kStopCheckMask) == 0 && Stopping())
                return judged;
            RowCells::Split(rows[next], cells);
            if (cells.size() <= numberColumn)
                continue; // no number cell: never a repeat
            TPending& row = batch[size++];
            row.index = next;
            row.number = NumberRules::ReadNumber(RowCells::Trim(cells[numberColumn]), strict, row.digits).key;
            seen.Prefetch(row.number);
        }
        for (size_t k = 0; k < size; ++k) {
            if (!seen.IsRepeat(batch[k].number))
                continue;
            judged.rows.push_back(qint32(batch[k].index));
            judged.numbers.push_back(batch[k].number.toString());
        }
    }
    judged.complete = true;
    return judged;
}

// Findings dropped on the way (RecordRow) or a judgement cut short leave the judging to the filter.
void TSearchData::TakeRepeats(TJudgedRepeats judged)
{
    if (!data_.rowFindings)
        return;
    if (!judged.complete) {
        data_.rowFindings->repeatsJudged = false;
        return;
    }
    data_.rowFindings->repeatRows = std::move(judged.rows);
    data_.rowFindings->repeatNumbers = std::move(judged.numbers);
}

// Keeps the result and writes its four cells: over cells lastFilled+1 .. +4 when the row reaches past
// them, else after the row's text.
void TSearchData::AddResult(QString& text, const TPendingRow& row, int lastFilled)
{
    const QStringView number = row.number;
    const TAreaInfo& info = *row.info;
    // Province, city and card share the segment table's texts; only the number is new, made in the
    // data's text blocks, and the entry's key shares it.
    TGetData* result = data_.NewResult(TNumberResults::Make(data_.NewText({number}), info));
    data_.objdata->AddUnindexed(result->mob, result);
    const TGetData& data = *result;

    if (row.cells > lastFilled + 4) {
        RowCells::Split(text, SLCol); // the scratch list holds the batch's last row by now
        text = ResultColumn::WithResult(text, SLCol, lastFilled, data); // built before the old text goes
        return;
    }
    const QStringView tab(u"\t");
    text = data_.NewText({text, tab, data.pro, tab, data.city, tab, data.YYS, tab, data.card});
}

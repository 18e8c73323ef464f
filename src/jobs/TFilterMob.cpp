#include "jobs/TFilterMob.h"

#include "engine/NumberRules.h"
#include "engine/RowCells.h"
#include "engine/TFileList.h"

#include <QCoreApplication>

#include <array>
#include <exception>
#include <new>
#include <utility>

namespace {
constexpr qsizetype kProgressStep = 200;
constexpr qsizetype kStopCheckMask = 4095; // look at a stop request every 4096 rows
constexpr size_t kBatch = 32;              // rows whose probes are fetched ahead together
} // namespace

TFilterMob::TFilterMob(TProgressPoster progress, TRecordData data)
    : progress_(std::move(progress)), data_(std::move(data))
{
}

void TFilterMob::Execute()
{
    try {
        if (!data_.objFilter)
            data_.objFilter = std::make_unique<TCnHashTableSmall<TNoValue>>(0);
        progress_.Begin(data_.RowsLeft());
        if (recordRows_ && data_.rowFindings && data_.rowFindings->repeatsJudged) {
            TakeJudgedRepeats();
        } else {
            if (data_.rowFindings) {
                // Rows removed by an earlier filter are no longer in the list this one is given, or
                // are judged again with the rest.
                data_.rowFindings->removed.clear();
                data_.rowFindings->removedKnown = false;
                data_.rowFindings->removedListed = false;
                data_.rowFindings->repeatsJudged = false;
                if (recordRows_)
                    removedRows_ = &data_.rowFindings->removed;
            }
            ok_ = FilterRows();
        }
        if (!ok_)
            error_ = QCoreApplication::translate("TFilterMob", "removing repeated numbers was stopped");
    } catch (const std::bad_alloc&) {
        // Rows already removed stay removed; the window still hears that the work has ended.
        error_ = QCoreApplication::translate("TFilterMob", "out of memory while removing repeated numbers");
    } catch (const std::exception& e) {
        error_ = QString::fromLocal8Bit(e.what());
    }
    if (removedRows_ && ok_)
        data_.rowFindings->removedKnown = true;
    removedRows_ = nullptr;
    // The removed numbers are filed in one go, however the pass ended.
    if (data_.objFilter)
        data_.objFilter->IndexPending();
    objhash.Clear(); // its views point into the rows, which go back with the data
    progress_.End(data_.RowsLeft());
}

// The lookup's judgement, taken once: a later filter of the same rows finds no new repeat, as a filter
// of rows already filtered does.
void TFilterMob::TakeJudgedRepeats()
{
    TRowFindings& findings = *data_.rowFindings;
    if (!findings.removedListed) {
        findings.removed = std::move(findings.repeatRows);
        findings.repeatRows.clear();
        for (const QString& number : std::as_const(findings.repeatNumbers))
            data_.objFilter->AddUnindexed(number, nullptr);
        findings.repeatNumbers = QStringList();
        findings.removedListed = true;
    }
    findings.removedKnown = true;
    ok_ = true;
}

// One pass that compacts the list in place: kept rows move up over removed ones and the list is cut at
// the end. Positions and messages are those of deleting each repeat where it stands. Rows go in small
// batches: each row of a batch is cut into cells and the slot its number will probe is fetched ahead,
// then the rows are judged in their order, so the probes of a batch wait for memory together.
bool TFilterMob::FilterRows()
{
    QStringList& list = data_.SLData;
    const qsizetype count = list.size();
    if (count < 2)
        return true;
    QString* rows = list.data(); // detach once, not per row
    qsizetype kept = 1;          // the header stays
    qsizetype next = 1;          // the first row not judged yet
    std::exception_ptr failure;
    try {
        RowCells::Split(rows[1], SLCol);
        const bool strict = data_.bStrictNumbers;
        const int numberColumn = NumberRules::FindNumberColumn(SLCol, strict);
        data_.iMobCol = numberColumn + 1;
        if (numberColumn >= 0)
            objhash.Reserve(size_t(count));
        std::array<TPendingRow, kBatch> batch;
        bool stopped = numberColumn < 0;
        while (next < count && !stopped) {
            size_t size = 0;
            for (qsizetype i = next; i < count && size < kBatch; ++i, ++size) {
                if ((i & kStopCheckMask) == 0 && Stopping()) {
                    stopped = true;
                    break;
                }
                RowCells::Split(rows[i], SLCol);
                TPendingRow& row = batch[size];
                row.hasNumberCell = SLCol.size() > numberColumn;
                row.number =
                    row.hasNumberCell
                        ? NumberRules::ReadNumber(RowCells::Trim(SLCol[numberColumn]), strict, row.digits).key
                        : QStringView();
                objhash.Prefetch(row.number);
            }
            for (size_t k = 0; k < size; ++k, ++next) {
                const TPendingRow& row = batch[k];
                const qsizetype position = kept; // the row's index in the list as it shrinks
                const bool removed = row.hasNumberCell && IsRepeat(row.number);
                if (!removed) {
                    if (kept != next)
                        rows[kept] = std::move(rows[next]); // the characters stay where they are
                    ++kept;
                } else if (removedRows_) {
                    removedRows_->push_back(qint32(next));
                }
                if (row.hasNumberCell && position % kProgressStep == 0)
                    progress_.At(position);
            }
        }
    } catch (...) {
        failure = std::current_exception(); // told once the rows not judged yet are kept below
    }
    const bool judgedAll = next == count;
    for (; next < count; ++next, ++kept) {
        if (kept != next)
            rows[kept] = std::move(rows[next]);
    }
    list.resize(kept);
    if (failure)
        std::rethrow_exception(failure);
    return judgedAll || data_.iMobCol <= 0; // with no number column there is nothing to judge
}

// True when the number key was seen earlier in this run; then it is recorded as removed. A normalised
// number's key, which views the batch, is all digits and so never viewed by the index.
bool TFilterMob::IsRepeat(QStringView number)
{
    if (!objhash.IsRepeat(number))
        return false;
    data_.objFilter->AddUnindexed(number.toString(), nullptr);
    return true;
}

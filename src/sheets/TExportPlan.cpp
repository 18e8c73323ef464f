#include "sheets/TExportPlan.h"

#include "engine/NumberCells.h"
#include "engine/TFileList.h"
#include "engine/TNumberResults.h"

#include <QSet>

#include <algorithm>
#include <exception>
#include <iterator>
#include <thread>

namespace {

constexpr qsizetype kNumberLength = 11;
constexpr qint32 kProgressEvery = 5;
// Fewer rows than this are planned on one thread: a thread costs more than they take.
constexpr qsizetype kMinBlockRows = 32 * 1024;

} // namespace

TExportPlan TExportPlan::For(const TRecordData& record)
{
    TExportPlan plan;
    plan.sheet_ = record.SheetPage;
    plan.iCol_ = record.iCol;
    plan.iMobCol_ = record.iMobCol;
    plan.strict_ = record.bStrictNumbers;
    plan.objdata_ = record.objdata.get();
    plan.objFilter_ = record.objFilter.get();
    return plan;
}

QStringList TExportPlan::TResultTexts::Of(const TGetData& data)
{
    // Province, city and card are the segment table's own shared texts and the carrier one of four, so
    // the texts' addresses tell the combinations apart.
    const TKey key{data.pro.constData(), data.city.constData(), data.YYS.constData(), data.card.constData()};
    auto found = lists_.find(key);
    if (found == lists_.end()) {
        // Texts of their own: a result made from the segment table only views the table's.
        const auto own = [](const QString& text) { return QString(text.constData(), text.size()); };
        found = lists_.emplace(key, QStringList{own(data.pro), own(data.city), own(data.YYS), own(data.card)})
                    .first;
    }
    return found->second;
}

TSheetChanges TExportPlan::Make(const QStringList& rows, const Progress& progress) const
{
    TSheetChanges changes;
    changes.sheet = sheet_;
    changes.firstCol = iCol_ + 1;
    if (iMobCol_ <= 0)
        return changes;

    // The rows are planned in blocks on every processor: the lookups, which wait for memory most of
    // the time, then overlap. Only whether a repeated number was seen in an earlier block is left to
    // the join, which runs in row order on this thread.
    const qsizetype threads = qsizetype(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    const qsizetype count = std::clamp<qsizetype>(rows.size() / kMinBlockRows, 1, threads);
    std::vector<TBlock> blocks(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        blocks[size_t(i)].begin = rows.size() * i / count;
        blocks[size_t(i)].end = rows.size() * (i + 1) / count;
    }
    std::vector<std::exception_ptr> failures(blocks.size());
    std::vector<std::thread> workers;
    const bool counting = bool(progress);
    for (size_t i = 1; i < blocks.size(); ++i)
        workers.emplace_back([&, i] {
            try {
                PlanBlock(rows, blocks[i], counting);
            } catch (...) { // out of memory: the caller hears it once the blocks are in
                failures[i] = std::current_exception();
            }
        });
    try {
        PlanBlock(rows, blocks[0], counting);
    } catch (...) {
        failures[0] = std::current_exception();
    }
    for (std::thread& worker : workers)
        worker.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);

    size_t writes = 0;
    for (const TBlock& block : blocks)
        writes += block.writes.size();
    changes.writes.reserve(writes);
    QSet<QString> kept; // repeated numbers whose first row has been seen
    for (TBlock& block : blocks) {
        JoinBlock(block, kept, changes, progress);
        block = TBlock(); // its memory goes before the next block's is copied
    }
    return changes;
}

void TExportPlan::PlanBlock(const QStringList& rows, TBlock& block, bool counting) const
{
    QSet<QString> kept; // repeated numbers whose first row in the block has been seen
    TResultTexts texts; // the block's own: the lists' counts are then touched by one thread
    const TNumberResults results(objdata_, segments_);
    TGetData made;
    using TLocated = TNumberResults::TLocated;
    using TNumberCell = TNumberResults::TNumberCell;
    NumberCells::ForEachProbedIn(
        rows, block.begin, block.end, iMobCol_ - 1, strict_,
        [&](const TNumberCell& cell) {
            if (objFilter_)
                objFilter_->Prefetch(cell.key);
            if (cell.key.size() == kNumberLength)
                results.Prefetch(cell);
        },
        [&](const TNumberCell& cell) {
            return cell.key.size() == kNumberLength ? results.Locate(cell) : TLocated();
        },
        [&](qsizetype index, const TNumberCell& cell, const TLocated& located) {
            const qint32 row = qint32(index + 1);
            // A key over the cell's own characters: no copy per row.
            const QString number = QString::fromRawData(cell.key.data(), cell.key.size());
            if (objFilter_ && objFilter_->Exists(number)) {
                if (kept.contains(number)) {
                    block.deleted.push_back(row);
                    return;
                }
                QString own = cell.key.toString();
                kept.insert(own);
                block.firsts.emplace_back(std::move(own), row);
            }
            if (number.size() != kNumberLength)
                return;
            if (const TGetData* data = TNumberResults::Result(located, cell, made))
                block.writes.push_back({row, texts.Of(*data)});
            if (counting)
                block.counted.push_back(row);
        });
}

// Adds a block's changes to those of the blocks above it: the first row of a repeated number goes when
// an earlier block has the number, and takes its write with it.
void TExportPlan::JoinBlock(TBlock& block, QSet<QString>& kept, TSheetChanges& changes,
                            const Progress& progress)
{
    std::vector<qint32> repeats; // ascending, as the block's first rows are
    for (auto& [number, row] : block.firsts) {
        if (kept.contains(number))
            repeats.push_back(row);
        else
            kept.insert(std::move(number));
    }
    const size_t deletedAbove = changes.deletedRows.size();
    std::merge(block.deleted.begin(), block.deleted.end(), repeats.begin(), repeats.end(),
               std::back_inserter(changes.deletedRows));
    auto repeat = repeats.cbegin(); // both lists ascend: the next repeat at or after a row
    const auto repeated = [&repeat, &repeats](qint32 row) {
        while (repeat != repeats.cend() && *repeat < row)
            ++repeat;
        return repeat != repeats.cend() && *repeat == row;
    };
    for (TRowValues& write : block.writes)
        if (!repeated(write.row))
            changes.writes.push_back(std::move(write));
    if (!progress)
        return;
    // The row as shown counts the deletions above it.
    repeat = repeats.cbegin();
    auto deleted = changes.deletedRows.cbegin() + qsizetype(deletedAbove);
    for (const qint32 row : block.counted) {
        if (repeated(row))
            continue;
        while (deleted != changes.deletedRows.cend() && *deleted < row)
            ++deleted;
        const qint32 shownRow = row - qint32(deleted - changes.deletedRows.cbegin());
        if (shownRow % kProgressEvery == 0)
            progress(shownRow);
    }
}

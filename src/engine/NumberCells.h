#pragma once

// Walks the number cells of a row list in small batches: the trimmed number cells of a batch are found
// first and each is shown to `prefetch`, which can fetch the table slots it will probe; then `handle`
// gets them in row order. The probes of a batch so wait for memory together instead of one by one,
// which is most of the time a big table costs. Rows without a number cell, or with an empty one, are
// skipped.

#include "engine/RowCells.h"

#include <QList>
#include <QStringList>
#include <QStringView>

#include <array>

namespace NumberCells {

// `column` is 0-based; rows before `first` are not visited. After every number of a batch was shown to
// `prefetch`, `probe(number)` runs for each in row order and may start fetching what its answer points
// to; then `handle(index, number, answer)` gets them in row order. Two dependent fetches of a batch
// (a table slot, then the record it names) so wait together too.
template <class Prefetch, class Probe, class Handle>
void ForEachProbed(const QStringList& rows, qsizetype first, int column, Prefetch prefetch, Probe probe,
                   Handle handle)
{
    constexpr size_t kBatch = 32;
    using TAnswer = decltype(probe(QStringView()));
    struct TNumberRow {
        qsizetype index;
        QStringView number;
        TAnswer answer;
    };
    std::array<TNumberRow, kBatch> batch;
    QList<QStringView> cells;
    for (qsizetype next = first; next < rows.size();) {
        size_t size = 0;
        for (; next < rows.size() && size < kBatch; ++next) {
            RowCells::Split(rows[next], cells);
            if (column >= cells.size())
                continue;
            const QStringView number = RowCells::Trim(cells[column]);
            if (number.isEmpty())
                continue;
            prefetch(number);
            batch[size++] = {next, number, TAnswer()};
        }
        for (size_t k = 0; k < size; ++k)
            batch[k].answer = probe(batch[k].number);
        for (size_t k = 0; k < size; ++k)
            handle(batch[k].index, batch[k].number, batch[k].answer);
    }
}

// The same without a probe: `handle(index, number)`.
template <class Prefetch, class Handle>
void ForEach(const QStringList& rows, qsizetype first, int column, Prefetch prefetch, Handle handle)
{
    ForEachProbed(
        rows, first, column, prefetch, [](QStringView) { return false; },
        [&handle](qsizetype index, QStringView number, bool) { handle(index, number); });
}

} // namespace NumberCells

#pragma once

// Walks the number cells of a row list in small batches: the number cells of a batch are read first
// (trimmed, then as NumberRules reads them) and each is shown to `prefetch`, which can fetch the table
// slots it will probe; then `handle` gets them in row order. The probes of a batch so wait for memory
// together instead of one by one, which is most of the time a big table costs. Rows without a number
// cell, or with an empty one, are skipped.

#include "engine/NumberRules.h"
#include "engine/RowCells.h"

#include <QList>
#include <QStringList>
#include <QStringView>

#include <array>

namespace NumberCells {

using NumberRules::TNumberCell;

// `column` is 0-based; rows before `first` are not visited; `strict` is the number rule of the record.
// After every number of a batch was shown to `prefetch(cell)`, `probe(cell)` runs for each in row order
// and may start fetching what its answer points to; then `handle(index, cell, answer)` gets them in row
// order. Two dependent fetches of a batch (a table slot, then the record it names) so wait together
// too. A cell's key is valid during the calls for its batch only.
template <class Prefetch, class Probe, class Handle>
void ForEachProbed(const QStringList& rows, qsizetype first, int column, bool strict, Prefetch prefetch,
                   Probe probe, Handle handle)
{
    constexpr size_t kBatch = 32;
    using TAnswer = decltype(probe(TNumberCell()));
    struct TNumberRow {
        qsizetype index;
        TNumberCell cell;
        TAnswer answer;
        NumberRules::TNumberDigits digits; // what the cell's key views when the number was normalised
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
            TNumberRow& row = batch[size++];
            row.index = next;
            row.cell = NumberRules::ReadNumber(number, strict, row.digits);
            prefetch(row.cell);
        }
        for (size_t k = 0; k < size; ++k)
            batch[k].answer = probe(batch[k].cell);
        for (size_t k = 0; k < size; ++k)
            handle(batch[k].index, batch[k].cell, batch[k].answer);
    }
}

// The same without a probe: `handle(index, cell)`.
template <class Prefetch, class Handle>
void ForEach(const QStringList& rows, qsizetype first, int column, bool strict, Prefetch prefetch,
             Handle handle)
{
    ForEachProbed(
        rows, first, column, strict, prefetch, [](const TNumberCell&) { return false; },
        [&handle](qsizetype index, const TNumberCell& cell, bool) { handle(index, cell); });
}

} // namespace NumberCells

/*
 * Split finds each cell's end with NextBreak, which tests eight UTF-16 units at a time with SSE2
 * when it is compiled in and one unit at a time otherwise. The view overload of Split fills a list
 * the caller owns, and the QStringList overload copies those views. Both Join overloads share one
 * template that works out the full length before appending. Trim only narrows a view and allocates
 * nothing.
 */
#include "engine/RowCells.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace RowCells {

namespace {

bool IsBreak(char16_t ch)
{
    return ch == u'\t' || ch == u'\r' || ch == u'\n';
}

// The position of the first tab, CR or LF at or after `from`, or `size` when there is none. Rows are long
// runs of text between a few breaks, so eight code units are tested at once where the processor can.
qsizetype NextBreak(const char16_t* data, qsizetype from, qsizetype size)
{
#ifdef __SSE2__
    const __m128i tab = _mm_set1_epi16('\t');
    const __m128i lineFeed = _mm_set1_epi16('\n');
    const __m128i carriageReturn = _mm_set1_epi16('\r');
    for (; from + 8 <= size; from += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
        const __m128i breaks =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, tab), _mm_cmpeq_epi16(units, lineFeed)),
                         _mm_cmpeq_epi16(units, carriageReturn));
        // The mask has two bits per 16-bit unit, so the lowest set bit halved gives the unit: a
        // tab at unit 3 sets bits 6 and 7, ctz is 6, and 6/2 is 3.
        if (const int mask = _mm_movemask_epi8(breaks))
            return from + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    // Tests the last units that do not fill a group of eight, or the whole row when SSE2 is
    // absent.
    for (; from < size; ++from) {
        if (IsBreak(data[from]))
            return from;
    }
    return size;
}

} // namespace

void Split(QStringView row, QList<QStringView>& cells)
{
    cells.clear();
    const char16_t* data = row.utf16();
    const qsizetype size = row.size();
    qsizetype start = 0;
    // Moving start to end+1 skips the break, and skips both units of a CR LF once the body has
    // advanced end.
    for (qsizetype end; (end = NextBreak(data, start, size)) < size; start = end + 1) {
        cells.append(QStringView(data + start, end - start));
        // Without this a CR LF pair would produce an empty cell between its CR and its LF.
        if (data[end] == u'\r' && end + 1 < size && data[end + 1] == u'\n')
            ++end;
    }
    // After a final break start equals size, so no empty cell is added: "a\tb\t" gives "a" and
    // "b".
    if (start < size)
        cells.append(QStringView(data + start, size - start));
}

QStringList Split(QStringView row)
{
    QList<QStringView> views;
    Split(row, views);
    QStringList cells;
    cells.reserve(views.size());
    for (QStringView view : views)
        cells.append(view.toString());
    return cells;
}

template <class List> static QString JoinCells(const List& cells)
{
    // One tab between each pair of cells plus every cell's length: three cells of 2 units need 2 +
    // 6 = 8.
    qsizetype length = cells.isEmpty() ? 0 : cells.size() - 1;
    for (const auto& cell : cells)
        length += cell.size();
    QString row;
    row.reserve(length);
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i)
            row.append(QLatin1Char('\t'));
        row.append(cells[i]);
    }
    return row;
}

QString Join(const QList<QStringView>& cells)
{
    return JoinCells(cells);
}

QString Join(const QStringList& cells)
{
    return JoinCells(cells);
}

QStringView Trim(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    // Code 32 or less covers the space, tab, CR, LF and the other control characters.
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

} // namespace RowCells

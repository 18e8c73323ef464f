#include "engine/RowCells.h"

namespace RowCells {

void Split(QStringView row, QList<QStringView>& cells)
{
    cells.clear();
    const QChar* data = row.data();
    const qsizetype size = row.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t ch = data[i].unicode();
        if (ch != u'\t' && ch != u'\r' && ch != u'\n')
            continue;
        cells.append(row.mid(start, i - start));
        if (ch == u'\r' && i + 1 < size && data[i + 1].unicode() == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        cells.append(row.mid(start));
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

template <class List>
static QString JoinCells(const List& cells)
{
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
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

}  // namespace RowCells

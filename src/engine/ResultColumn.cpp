#include "engine/ResultColumn.h"

#include "engine/RowCells.h"
#include "engine/TGetData.h"

namespace ResultColumn {

qint32 LastUsedColumn(const QStringList& rows)
{
    if (rows.size() < 2)
        return 0;
    // Any row may reach further right than the header and the first data row: the results go after the
    // furthest filled cell of all, so no cell of the user's is written over. A filled cell is one that is
    // not empty, so it is the tabs before a row's last character that is not a tab.
    qint32 last = 0;
    for (const QString& row : rows) {
        qsizetype end = row.size();
        while (end > 0 && row[end - 1] == QLatin1Char('\t'))
            --end;
        if (end > 0)
            last = qMax(last, qint32(QStringView(row).first(end).count(QLatin1Char('\t'))));
    }
    return last + 1;
}

QString WithResult(QStringView row, const QList<QStringView>& cells, int lastFilled, const TGetData& data)
{
    if (cells.size() > lastFilled + 4) {
        QList<QStringView> written = cells;
        written[lastFilled + 1] = data.pro;
        written[lastFilled + 2] = data.city;
        written[lastFilled + 3] = data.YYS;
        written[lastFilled + 4] = data.card;
        return RowCells::Join(written);
    }
    const QChar tab(u'\t');
    QString text;
    text.reserve(row.size() + 4 + data.pro.size() + data.city.size() + data.YYS.size() + data.card.size());
    text.append(row).append(tab).append(data.pro).append(tab).append(data.city).append(tab);
    text.append(data.YYS).append(tab).append(data.card);
    return text;
}

} // namespace ResultColumn

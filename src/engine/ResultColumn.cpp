#include "engine/ResultColumn.h"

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

} // namespace ResultColumn

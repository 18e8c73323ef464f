/*
 * Table model for one page of the grid: column captions plus the cells of each shown row.
 * SetCaptions resets the model and drops the rows, so the rows have to be set after the captions.
 */
#include "app/TResultRows.h"

#include <QBrush>
#include <QColor>

namespace {
const QColor kShadedRow{239, 239, 239};
} // namespace

void TResultRows::SetCaptions(const QStringList& captions)
{
    beginResetModel();
    captions_ = captions;
    // The old rows were cut for the old columns.
    rows_.clear();
    endResetModel();
}

void TResultRows::SetRows(QList<QStringList> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int TResultRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int TResultRows::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(captions_.size());
}

QVariant TResultRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    if (role == Qt::DisplayRole) {
        const QStringList& cells = rows_[index.row()];
        // A row shorter than the captions shows empty cells.
        return index.column() < cells.size() ? cells[index.column()] : QString();
    }
    if (role == Qt::BackgroundRole)
        return QBrush(index.row() % 2 == 0 ? kShadedRow : QColor(Qt::white));
    return {};
}

QVariant TResultRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= captions_.size())
        return {};
    return captions_[section];
}

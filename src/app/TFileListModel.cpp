/*
 * Presents the controller's records as a flat list for the window's view. Add and Remove wrap each
 * change to the controller in Qt's insert or remove notifications. Changed repaints one row. After
 * Shutdown, shutDown_ makes rowCount and data answer without asking the controller.
 */
#include "app/TFileListModel.h"

#include "engine/TFileList.h"
#include "jobs/TJobController.h"

#include <QBrush>
#include <QColor>

namespace {
const QColor kLookedUpColour(0, 128, 0);
} // namespace

TFileListModel::TFileListModel(TJobController& jobs, QObject* parent)
    : QAbstractListModel(parent), jobs_(jobs)
{
}

const TFileList* TFileListModel::Add(const QString& path)
{
    // The current count, taken before the record is added, is the row the new record will take.
    beginInsertRows(QModelIndex(), jobs_.Count(), jobs_.Count());
    const TFileList* record = jobs_.Add(path);
    endInsertRows();
    return record;
}

void TFileListModel::Remove(const TFileList* record)
{
    const int row = jobs_.IndexOf(record);
    // Unknown records are left alone, and so are records a worker still holds.
    if (row < 0 || jobs_.Busy(record))
        return;
    beginRemoveRows(QModelIndex(), row, row);
    jobs_.Remove(record);
    endRemoveRows();
}

void TFileListModel::Changed(const TFileList* record)
{
    const int row = jobs_.IndexOf(record);
    if (row >= 0)
        emit dataChanged(index(row), index(row), {Qt::ForegroundRole});
}

void TFileListModel::Shutdown()
{
    beginResetModel();
    jobs_.Shutdown();
    shutDown_ = true;
    endResetModel();
}

int TFileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || shutDown_ ? 0 : jobs_.Count();
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const
{
    // Once shut down, this gives null without touching jobs_.
    const TFileList* record = index.isValid() && !shutDown_ ? jobs_.At(index.row()) : nullptr;
    if (!record)
        return {};
    if (role == Qt::DisplayRole)
        return record->FileName();
    if (role == Qt::ForegroundRole && record->State() == TFileState::LookedUp)
        return QBrush(kLookedUpColour);
    return {};
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QStringLiteral("文件名");
    return {};
}

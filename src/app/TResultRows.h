#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

// The page the grid shows: the captions of its columns and, per shown row, the cells the grid took from
// the row; every other row from the page top is shaded. Filled from the grid's own copy of a record's
// rows, so nothing here changes while a worker holds the record.
class TResultRows : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetCaptions(const QStringList& captions);
    // The page's rows, replacing those shown.
    void SetRows(QList<QStringList> rows);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QStringList captions_;
    QList<QStringList> rows_;
};

#pragma once

#include <QAbstractListModel>

class TFileList;
class TJobController;

// The file list as the window shows it: one row per record of the controller, in the controller's order,
// named by the file's name and green once looked up. The order is kept by the controller alone; adding
// and removing records goes through here so the view hears of it.
class TFileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    TFileListModel(TJobController& jobs, QObject* parent = nullptr);

    // A new record for the workbook at `path`, at the end of the list.
    const TFileList* Add(const QString& path);
    // Removes a record no worker holds.
    void Remove(const TFileList* record);
    // A record's state changed: its row is drawn again.
    void Changed(const TFileList* record);
    // Stops the job and lets go of every record (TJobController::Shutdown); the list stays empty after,
    // and asks the controller nothing more, which may go before the view does.
    void Shutdown();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    TJobController& jobs_;
    bool shutDown_ = false;
};

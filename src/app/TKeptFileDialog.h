#pragma once

// A file dialog made once and kept as long as the window: destroying one writes Qt's own settings file
// with a sync to disk, which on the window's thread waits behind whatever the disk is writing.
//
// While it is hidden it does not watch the folder it showed. An export writes its copy into that folder,
// and every change of the growing file would have the dialog's file model look at the file again and
// re-sort the folder on the window's thread, for nobody. Shown again, it reads its folder afresh, so
// files made or removed meanwhile are listed as they are. What was chosen is read by ChosenFiles().

#include <QFileDialog>

class QFileSystemModel;

class TKeptFileDialog : public QFileDialog {
    Q_OBJECT
public:
    TKeptFileDialog(QWidget* parent, const QString& caption);

    void setVisible(bool visible) override;

    // The files chosen, as selectedFiles() gave them when the dialog was closed; selectedFiles() itself
    // no longer knows the folder then.
    QStringList ChosenFiles() const;
    // Whether the dialog's file model lists, and so follows changes in, a folder.
    bool Watching() const;

private:
    QFileSystemModel* Model() const;

    bool parked_ = false; // hidden, its model away from the folder it showed
    QString folder_;      // the folder it showed before
    QStringList chosen_;  // what was chosen when it was hidden
};

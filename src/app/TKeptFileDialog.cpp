#include "app/TKeptFileDialog.h"

#include <QFileSystemModel>

TKeptFileDialog::TKeptFileDialog(QWidget* parent, const QString& caption) : QFileDialog(parent, caption) {}

// Null while a native dialog stands in for Qt's own.
QFileSystemModel* TKeptFileDialog::Model() const
{
    return findChild<QFileSystemModel*>();
}

bool TKeptFileDialog::Watching() const
{
    const QFileSystemModel* model = Model();
    return model && !model->rootPath().isEmpty();
}

void TKeptFileDialog::setVisible(bool visible)
{
    QFileSystemModel* model = Model();
    if (visible && model && parked_) {
        parked_ = false;
        // Back where it was, unless the caller chose a folder meanwhile; a folder the model left is
        // read again.
        if (model->rootPath().isEmpty())
            setDirectory(folder_);
    }
    if (visible)
        chosen_.clear();
    QFileDialog::setVisible(visible);
    if (!visible && model && !parked_) {
        // Named relative to the folder shown, so taken before the model leaves it.
        chosen_ = selectedFiles();
        // The model leaves the folder, which ends its watch on it. It lists no folder, so it watches
        // none. The watcher itself stays: closing it waits in the system for every watch to be gone.
        folder_ = directory().absolutePath();
        model->setRootPath(QString());
        parked_ = true;
    }
}

QStringList TKeptFileDialog::ChosenFiles() const
{
    return parked_ ? chosen_ : selectedFiles();
}

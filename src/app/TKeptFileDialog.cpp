#include "app/TKeptFileDialog.h"

#include <QDir>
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
    return model && !model->testOption(QFileSystemModel::DontWatchForChanges);
}

void TKeptFileDialog::setVisible(bool visible)
{
    QFileSystemModel* model = Model();
    // Only a dialog that was hidden here stopped watching; the first showing lists its folder anyway.
    if (visible && model && model->testOption(QFileSystemModel::DontWatchForChanges)) {
        model->setOption(QFileSystemModel::DontWatchForChanges, false);
        // The model keeps what it listed before; a folder it leaves is read again when it comes back.
        const QString folder = directory().absolutePath();
        setDirectory(QDir::rootPath());
        setDirectory(folder);
    }
    QFileDialog::setVisible(visible);
    if (!visible && model)
        model->setOption(QFileSystemModel::DontWatchForChanges, true);
}

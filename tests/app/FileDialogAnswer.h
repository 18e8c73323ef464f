#pragma once

// Answers the next file dialog the window opens, as a person typing a path would, and keeps the name
// the dialog proposed.

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <memory>

// Puts `path` in the dialog's name box. A dialog shown before keeps the focus in that box, and
// selectFile leaves a focused box's text alone (it would be a person's typing), so the focus goes first.
inline void Type(QFileDialog* dialog, const QString& path)
{
    if (QWidget* focused = dialog->focusWidget())
        focused->clearFocus();
    dialog->selectFile(path);
}

struct FileDialogAnswer {
    std::shared_ptr<QString> proposed = std::make_shared<QString>();

    explicit FileDialogAnswer(const QString& path)
    {
        auto proposedName = proposed;
        QTimer::singleShot(0, [path, proposedName] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            *proposedName = dialog->selectedFiles().value(0);
            Type(dialog, path);
            QMetaObject::invokeMethod(dialog, "accept"); // a slot, though protected
        });
    }
};

// Answers the file dialogs the window opens one after another, a path each; an empty path cancels.
struct FileDialogAnswers {
    QStringList paths;
    QTimer poll;

    explicit FileDialogAnswers(const QStringList& answers) : paths(answers)
    {
        QObject::connect(&poll, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || paths.isEmpty())
                return;
            const QString path = paths.takeFirst();
            if (path.isEmpty()) {
                QMetaObject::invokeMethod(dialog, "reject");
                return;
            }
            Type(dialog, path);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        poll.start(20);
    }
};

#pragma once

// Answers the next file dialog the window opens, as a person typing a path would, and keeps the name
// the dialog proposed.

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <memory>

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
            dialog->selectFile(path);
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
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        poll.start(20);
    }
};

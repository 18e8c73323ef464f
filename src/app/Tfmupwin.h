#pragma once

#include <QWidget>

class QCloseEvent;
class QLabel;
class QProgressBar;

// The update window: "程序正在升级..." with a bar that follows the download. It has no title-bar
// buttons, stays on top, and refuses every close request; it is not modal, so the main window stays
// usable behind it.
class Tfmupwin : public QWidget {
    Q_OBJECT
public:
    explicit Tfmupwin(QWidget* owner);

    QLabel* Label1 = nullptr;
    QProgressBar* pro1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
};

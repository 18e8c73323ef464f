/*
 * Builds the update window at a fixed 424 by 83 size, with a label and a bar from 0 to 100 that
 * starts empty, centred on the primary screen's free area; every close request is ignored.
 */
#include "app/Tfmupwin.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

Tfmupwin::Tfmupwin(QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("程序正在升级..."));
    setFixedSize(424, 83);
    Label1 = new QLabel(QStringLiteral("正在升级中，请稍后..."), this);
    Label1->move(32, 15);
    Label1->adjustSize();
    pro1 = new QProgressBar(this);
    pro1->setGeometry(32, 42, 361, 22);
    pro1->setRange(0, 100);
    pro1->setValue(0);
    // The frame, title bar included, is what gets centred; without a primary screen the window
    // keeps its default place.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void Tfmupwin::closeEvent(QCloseEvent* event)
{
    // The update ends the program itself; until then the window stays.
    event->ignore();
}

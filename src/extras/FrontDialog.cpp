/*
 * Sizes the dialog first so that centring uses its final size, then centres it on a visible `over`
 * or the primary screen's free area and brings it to the front.
 */
#include "extras/FrontDialog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void ShowCentredInFront(QWidget* dialog, const QWidget* over)
{
    const QRect area = over && over->isVisible() ? over->frameGeometry()
                                                 : QGuiApplication::primaryScreen()->availableGeometry();
    dialog->adjustSize();
    dialog->move(area.center() - dialog->rect().center());
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

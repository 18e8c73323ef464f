/*
 * Wraps a QSystemTrayIcon and its context menu, turning the two menu entries and a double click
 * into ShowRequested and ExitRequested for the window to act on.
 */
#include "app/TTrayIcon.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

TTrayIcon::TTrayIcon(QObject* parent) : QObject(parent)
{
    // The menu has no parent, so the destructor deletes it, after the icon that uses it.
    poptray = new QMenu();
    MenuItem1 = poptray->addAction(QStringLiteral("显示界面"));
    poptray->addSeparator();
    MenuItem3 = poptray->addAction(QStringLiteral("退出"));
    connect(MenuItem1, &QAction::triggered, this, &TTrayIcon::ShowRequested);
    connect(MenuItem3, &QAction::triggered, this, &TTrayIcon::ExitRequested);

    TrayIcon1 = new QSystemTrayIcon(QIcon(QStringLiteral(":/icons/tray.png")), this);
    TrayIcon1->setContextMenu(poptray);
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            emit ShowRequested();
    });
}

TTrayIcon::~TTrayIcon()
{
    delete TrayIcon1;
    TrayIcon1 = nullptr;
    delete poptray;
}

void TTrayIcon::SetHint(const QString& hint)
{
    TrayIcon1->setToolTip(hint);
}

void TTrayIcon::Show()
{
    // Windowless test runs have no tray to show it in.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    TrayIcon1->show();
}

void TTrayIcon::Hide()
{
    TrayIcon1->hide();
}

bool TTrayIcon::Available() const
{
    // Any override of 0 or more wins and means a tray only for 1; a negative value asks the
    // desktop.
    if (forceAvailable_ >= 0)
        return forceAvailable_ == 1;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

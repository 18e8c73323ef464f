#pragma once

// The main window's parts as a user meets them, found by their names, and its job through the
// controller it shows: tests never reach into the window's members.

#include "app/TResultGrid.h"
#include "app/TTrayIcon.h"
#include "app/Tfmmain.h"
#include "engine/TFileList.h"
#include "jobs/TJobController.h"

#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

template <class Part> Part* PartOf(const Tfmmain& window, const char* name)
{
    auto* part = window.findChild<Part*>(QLatin1String(name));
    if (!part)
        qFatal("the window has no part named %s", name);
    return part;
}

inline QTreeWidget* ListFile(const Tfmmain& window)
{
    return PartOf<QTreeWidget>(window, "ListFile");
}

inline TResultGrid* Grid(const Tfmmain& window)
{
    return PartOf<TResultGrid>(window, "objgrid");
}

// The loading banner and the timer that moves its text.
inline QWidget* Banner(const Tfmmain& window)
{
    return PartOf<QWidget>(window, "pnlload");
}

inline QTimer* BannerTimer(const Tfmmain& window)
{
    return PartOf<QTimer>(window, "tmrload");
}

inline TTrayIcon* Tray(const Tfmmain& window)
{
    return PartOf<TTrayIcon>(window, "TrayIcon1");
}

inline QToolButton* Button(const Tfmmain& window, const char* name)
{
    return PartOf<QToolButton>(window, name);
}

inline int FileCount(const Tfmmain& window)
{
    return window.Jobs().Count();
}

inline TFileList* FileAt(const Tfmmain& window, int row)
{
    return window.Jobs().At(row);
}

// Clicks the file's entry in the file list as the list reports a click.
inline void ClickEntry(const Tfmmain& window, int row)
{
    QTreeWidgetItem* item = ListFile(window)->topLevelItem(row);
    item->setSelected(true);
    emit ListFile(window)->itemClicked(item, 0);
}

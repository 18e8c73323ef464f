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
#include <QTreeView>
#include <QtTest>

template <class Part> Part* PartOf(const Tfmmain& window, const char* name)
{
    auto* part = window.findChild<Part*>(QLatin1String(name));
    if (!part)
        qFatal("the window has no part named %s", name);
    return part;
}

inline QTreeView* ListFile(const Tfmmain& window)
{
    return PartOf<QTreeView>(window, "ListFile");
}

inline QModelIndex Entry(const Tfmmain& window, int row)
{
    return ListFile(window)->model()->index(row, 0);
}

inline int EntryCount(const Tfmmain& window)
{
    return ListFile(window)->model()->rowCount();
}

inline QColor EntryColour(const Tfmmain& window, int row)
{
    return Entry(window, row).data(Qt::ForegroundRole).value<QBrush>().color();
}

// Selects the file's entry as a click on it would.
inline void SelectEntry(const Tfmmain& window, int row)
{
    ListFile(window)->selectionModel()->select(Entry(window, row), QItemSelectionModel::ClearAndSelect |
                                                                       QItemSelectionModel::Rows);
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

// Puts a record or the job into a state that would otherwise take a real workbook and segment store.
struct TFileListProbe {
    static void SetState(const TFileList* record, TFileState state)
    {
        const_cast<TFileList*>(record)->state_ = state;
    }
    static TRecordData& Data(const TFileList* record) { return const_cast<TFileList*>(record)->data_; }
    static void SetSegmentsLoaded(TJobController& jobs, bool loaded) { jobs.bModArea_ = loaded; }
};

inline const TFileList* FileAt(const Tfmmain& window, int row)
{
    return window.Jobs().At(row);
}

// Clicks the file's entry in the file list as the list reports a click.
inline void ClickEntry(const Tfmmain& window, int row)
{
    SelectEntry(window, row);
    emit ListFile(window)->clicked(Entry(window, row));
}

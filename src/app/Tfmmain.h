#pragma once

#include "base/WindowMessages.h"
#include "engine/TAreaInfo.h"
#include "sheets/TWorkbookEngine.h"

#include <QHash>
#include <QMainWindow>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDataManager;
class TExeclOpr;
class TFileList;
class TLoadMob;
class TResultGrid;
class TTrayIcon;

// The main window: tool bar, file list, result grid, status bar, tray icon. It owns every loaded-file
// record and everything else that lives as long as the program, runs the start-up sequence when it is
// created and the shutdown sequence when it is destroyed. Closing it while it is shown only hides it
// to the tray; the exit command ends the program.
class Tfmmain : public QMainWindow {
    Q_OBJECT
public:
    explicit Tfmmain(QWidget* parent = nullptr);
    ~Tfmmain() override;

    // Brings the window back from the tray or from minimised and puts it in front.
    void ShowMainWindow();
    // Asks "确定要退出[…]吗？"; OK closes the window and ends the program.
    void ExitClick();
    qintptr HandleMessage(quint32 msg, qintptr wParam, qintptr lParam);

    // Commands of the file list.
    void SpeedButton1Click(); // "选择待处理文件"
    void btnsearchClick();    // "开始查询"
    void SpeedButton5Click(); // "移除文件"
    void SpeedButton3Click(); // "过滤重号"
    void SpeedButton2Click(); // "导出数据"
    void ToolButton1Click();  // "号码乱序"
    void ListFileClick();
    // Adds paths as dropped files are added: only existing files named *.xls or *.xlsx.
    void DropFiles(const QStringList& paths);
    static bool AcceptsDroppedFile(const QString& path);

    // Completion of the work on one record (called by the workers' completion handlers).
    void LoadDone(TFileList* record, qint32 sheetPage);
    void LookupDone(TFileList* record, bool succeeded, const QString& reason);
    void FilterDone(TFileList* record, bool succeeded, const QString& reason);
    void ExportDone(TFileList* record, bool succeeded, const QString& reason);

    void AddFile(const QString& path);
    void ShowLoading(bool on);
    int FileCount() const;
    TFileList* FileAt(int row) const;
    TFileList* SelectedFile() const;

    WindowHandle Handle = 0;
    TSegmentTable* objmob = nullptr; // the segment table, filled once by the loader
    TDataManager* objData = nullptr; // the segment store
    // The workbook engines each reading and export gets; unset, the program's own chain.
    std::function<std::unique_ptr<TWorkbookEngine>()> EngineChain;
    QString MyExeAppName;
    QString sAppTitle;     // the application title: the window caption, also the tray hint
    bool bModArea = false; // the segment table is loaded
    bool bclose = false;   // a close request really closes (true while the window is hidden)
    qint32 iwithing = 0;   // pending readings and lookups
    int iConfigTries = 0;  // retries of the configuration request

    QToolBar* ToolBar1 = nullptr;
    QToolButton *ToolButton2 = nullptr, *ToolButton3 = nullptr, *ToolButton4 = nullptr,
                *ToolButton1 = nullptr, *toolsoft = nullptr, *ToolButton6 = nullptr;
    QMenu* popsoft = nullptr;
    QWidget* pnlload = nullptr;
    QLabel* lblinfo = nullptr;
    QToolButton *btnsearch = nullptr, *SpeedButton5 = nullptr;
    QTreeWidget* ListFile = nullptr;
    TResultGrid* objgrid = nullptr;
    QLabel *StatusPanel0 = nullptr, *StatusPanel1 = nullptr;
    QAction *actContact = nullptr, *actOpinion = nullptr;
    TTrayIcon* TrayIcon1 = nullptr;
    QTimer* tmrload = nullptr;
    QTimer* tmrconfig = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class TWork { Reading, Lookup, Filter, Export };

    void BuildWindow();
    QWidget* BuildTopBand();
    QWidget* BuildLeftColumn();
    void BuildStatusBar();
    void BuildMenu();
    void BuildTray();

    void FormCreate();
    void EnableLog();
    void ResetState();
    void SetClientSize();
    void TakeProgramName();
    void SetCaption();
    void PrepareConfigTimer();
    void EnsureTempDir();
    void CreateSegmentTable();
    void OpenSegmentStore();
    void StartSegmentLoad();
    void SegmentLoadDone(const TLoadMob* loader);
    void LoadSettings();
    void AcceptDroppedFiles();

    bool FormCloseQuery();
    void FormDestroy();
    void FreeAllFiles();

    void StartQuery();
    void StartReading(TFileList* record);
    void StartLookup(TFileList* record);
    void StartFilter(TFileList* record);
    void StartExport(TFileList* record, const QString& target);
    void ReadingDone(const TExeclOpr* reader);
    std::unique_ptr<TWorkbookEngine> MakeEngines() const;
    void Hold(TFileList* record, TWork work);
    bool Release(TFileList* record);
    bool ShownFileBusy() const;

    void ShowRows(QStringList* rows);
    void RedrawFileList();
    void tmrloadTimer();
    void Progress(qintptr step, qintptr value);
    TFileList* RecordOf(QTreeWidgetItem* item) const;
    int RowOf(TFileList* record) const;

    QHash<TFileList*, TWork> running_; // records a worker holds, and what it does
    QSet<TFileList*> lookupAfterWork_; // looked up as soon as their current work ends
    bool marqueeRight_ = true;
    bool shuttingDown_ = false;
};

#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <memory>

class QAction;
class TKeptFileDialog;
class QLabel;
class QMenu;
class QTimer;
class QToolBar;
class QToolButton;
class QModelIndex;
class QTreeView;
class TFileList;
class TFileListModel;
class TJobController;
class TResultGrid;
class TServiceFlow;
class TTrayIcon;

// The main window: tool bar, file list, result grid, status bar, tray icon. It lays out the window, takes
// the user's commands and tells what came of them; the job itself (the loaded-file records, their
// workers and the segment table) belongs to its controller. It runs the start-up sequence when it is
// created and the shutdown sequence when it is destroyed. Closing it while it is shown only hides it to
// the tray; the exit command ends the program.
class Tfmmain : public QMainWindow {
    Q_OBJECT
public:
    explicit Tfmmain(QWidget* parent = nullptr);
    ~Tfmmain() override;

    // Brings the window back from the tray or from minimised and puts it in front.
    void ShowMainWindow();
    // Asks "确定要退出[…]吗？"; OK closes the window and ends the program.
    void ExitClick();
    // A stop signal: ends the program as the exit command does, without asking, whether the window is
    // shown, hidden or has a box open.
    void EndWithoutAsking();
    void N18Click(); // "联系我们": the contact dialog
    void N20Click(); // "优化建议": the feedback page

    // Commands of the file list.
    void SpeedButton1Click(); // "选择待处理文件"
    void btnsearchClick();    // "开始查询"
    void SpeedButton5Click(); // "移除文件"
    void SpeedButton3Click(); // "过滤重号"
    void SpeedButton2Click(); // "导出数据"
    void ToolButton1Click();  // "号码乱序"
    void SummaryClick();      // "查询汇总": the summary of the selected looked-up file
    void ListFileClick();
    // Adds paths as dropped files are added: only existing files named *.xls or *.xlsx.
    void DropFiles(const QStringList& paths);
    static bool AcceptsDroppedFile(const QString& path);
    // Lists the workbook and starts its reading.
    void AddFile(const QString& path);
    // The listed file that is selected, if any.
    const TFileList* SelectedFile() const;

    // The job the window shows: its records in list order, their work and the segment table.
    TJobController& Jobs() const { return *jobs_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildWindow();
    QWidget* BuildTopBand();
    QWidget* BuildLeftColumn();
    void BuildStatusBar();
    void BuildMenu();
    void BuildTray();
    void NameParts();

    void FormCreate();
    void EnableLog();
    void ResetState();
    void SetClientSize();
    void TakeProgramName();
    void SetCaption();
    void StartServiceFlow();
    void StartJobs();
    void SegmentLoadDone(const QString& error);
    void LoadSettings();
    void AcceptDroppedFiles();

    bool FormCloseQuery();
    void FormDestroy();

    // Completion of the work on one record, as the controller reports it.
    void LoadDone(const TFileList* record, const QString& error);
    void LookupDone(const TFileList* record, bool succeeded, const QString& reason);
    void FilterDone(const TFileList* record, bool succeeded, const QString& reason);
    void ExportDone(const TFileList* record, bool succeeded, const QString& reason);
    void ShowLoading(bool on);

    void ShowRows(const TFileList* record);
    void RedrawFileList();
    void tmrloadTimer();
    void ConnectProgress();
    void SelectRow(int row);
    TKeptFileDialog* KeptFileDialog(TKeptFileDialog*& kept, const QString& title);

    QString MyExeAppName;
    QString appTitle_; // the application title: the window caption, also the tray hint
    std::unique_ptr<TJobController> jobs_;
    bool bclose = false;                    // a close request really closes (true while the window is hidden)
    const TFileList* shown_ = nullptr;      // whose rows the grid shows
    TKeptFileDialog* openDialog_ = nullptr; // made on first use, kept with the window
    TKeptFileDialog* saveDialog_ = nullptr;

    QToolBar* ToolBar1 = nullptr;
    QToolButton *ToolButton2 = nullptr, *ToolButton3 = nullptr, *ToolButton4 = nullptr,
                *ToolButton1 = nullptr, *toolsummary = nullptr, *toolsoft = nullptr, *ToolButton6 = nullptr;
    QMenu* popsoft = nullptr;
    QWidget* pnlload = nullptr;
    QLabel* lblinfo = nullptr;
    QToolButton *btnsearch = nullptr, *SpeedButton5 = nullptr;
    QTreeView* ListFile = nullptr;
    TFileListModel* files_ = nullptr; // the controller's records as ListFile shows them
    TResultGrid* objgrid = nullptr;
    QLabel *StatusPanel0 = nullptr, *StatusPanel1 = nullptr;
    QAction *actContact = nullptr, *actOpinion = nullptr;
    TTrayIcon* TrayIcon1 = nullptr;
    QTimer* tmrload = nullptr;
    TServiceFlow* serviceFlow_ = nullptr; // the configuration document and the self-update

    bool marqueeRight_ = true;
    bool shuttingDown_ = false;
};

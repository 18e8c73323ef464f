/*
 * Builds and runs the program's main window: a tool bar band, a file list on the left that mirrors
 * the job controller's records, the result grid, a status bar, a help menu and the tray icon.
 * Start-up runs as an ordered list of steps that stops at the first failure. Commands check the
 * selected record's state and hand the work to TJobController, whose done signals return to the
 * *Done slots, which redraw the grid and report in message boxes. Closing hides the window to the
 * tray unless bclose is set, and teardown sets shuttingDown_ so late reports are dropped.
 */
#include "app/Tfmmain.h"

#include "app/TAppSettings.h"
#include "app/TFileListModel.h"
#include "app/TKeptFileDialog.h"
#include "app/TResultGrid.h"
#include "app/TServiceFlow.h"
#include "app/TSummaryDialog.h"
#include "app/TTrayIcon.h"
#include "base/PubUnit.h"
#include "base/Translations.h"
#include "base/VorkaVersion.h"
#include "engine/TDataManager.h"
#include "engine/TFileList.h"
#include "engine/TNumberTally.h"
#include "engine/TRowResults.h"
#include "extras/TCompanionMenu.h"
#include "extras/Tfmabout.h"
#include "jobs/TJobController.h"
#include "sheets/TWorkbookFile.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <exception>
#include <utility>

// The images are compiled into the window's static library, which needs asking to register them.
static void InitResources()
{
    Q_INIT_RESOURCE(vorka);
}

namespace {

const QString kTip = QStringLiteral("提示");
const QString kNotLoaded = QStringLiteral("数据还没有载入完成，请稍后...");
const QString kBusy = QStringLiteral("文件正在加载，请稍后...");
const QString kSelectFirst = QStringLiteral("请先选择一个要查询的文件！");
const QString kFileFilters = QStringLiteral("Excel文件 (*.xls *.xlsx);;所有文件 (*)");
// Wide enough for the name, size, type and date columns of the file dialogs.
constexpr QSize kFileDialogSize(800, 500);

void Refuse(const QString& text)
{
    ShowMsg(text, kTip, 1);
}

// Any answer but IDCANCEL counts as yes.
bool Ask(const QString& question)
{
    return ShowMsg(question, kTip, 4) != IDCANCEL;
}

QToolButton* ToolBarButton(const QString& caption, const QString& icon)
{
    // Made without a parent; the tool bar takes the button when it is added. Its fixed 76-pixel
    // height fits the 80-pixel band less its 2-pixel margins above and below.
    auto* button = new QToolButton;
    button->setText(caption);
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(48, 48));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setFixedSize(97, 76);
    return button;
}

QToolButton* GlyphButton(QWidget* parent, const QString& caption, const QString& icon, int x, int y)
{
    // Placed by hand at (x, y) in its parent at 90 by 32 pixels; in the 41-pixel strip a button at
    // y 3 ends at 35.
    auto* button = new QToolButton(parent);
    button->setText(caption);
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setGeometry(x, y, 90, 32);
    return button;
}

} // namespace

Tfmmain::Tfmmain(QWidget* parent) : QMainWindow(parent), jobs_(std::make_unique<TJobController>())
{
    InitResources();
    // The window speaks Chinese, also in the reasons the workers and engines give.
    Translations::Install(QLocale(QLocale::Chinese, QLocale::China));
    // These handlers use objgrid, which BuildWindow makes before FormCreate starts any work.
    ConnectProgress();
    connect(jobs_.get(), &TJobController::SegmentLoadDone, this, &Tfmmain::SegmentLoadDone);
    connect(jobs_.get(), &TJobController::ReadingDone, this, &Tfmmain::LoadDone);
    connect(jobs_.get(), &TJobController::LookupDone, this, &Tfmmain::LookupDone);
    connect(jobs_.get(), &TJobController::FilterDone, this, &Tfmmain::FilterDone);
    connect(jobs_.get(), &TJobController::ExportDone, this, &Tfmmain::ExportDone);
    BuildWindow();
    // Last, because its steps use the tray icon, the menu bar and the service flow that
    // BuildWindow made.
    FormCreate();
}

Tfmmain::~Tfmmain()
{
    FormDestroy();
}

// ---- layout ----------------------------------------------------------------------------------------

void Tfmmain::BuildWindow()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
    setWindowIcon(QIcon(QStringLiteral(":/icons/tray.png")));
    setMinimumSize(700, 500);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(BuildTopBand());

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(BuildLeftColumn());
    objgrid = new TResultGrid(central);
    // Stretch 1 gives the grid all the width the fixed 224-pixel left column leaves.
    body->addWidget(objgrid, 1);
    column->addLayout(body, 1);
    setCentralWidget(central);

    BuildStatusBar();
    BuildMenu();
    BuildTray();

    tmrload = new QTimer(this);
    // The marquee ticks every 100 ms while the loading panel is shown.
    tmrload->setInterval(100);
    connect(tmrload, &QTimer::timeout, this, &Tfmmain::tmrloadTimer);
    // Parented to the window, so it goes with it; its status text replaces the version text in the
    // right panel.
    serviceFlow_ = new TServiceFlow(this, VorkaVersion::Short());
    connect(serviceFlow_, &TServiceFlow::StatusText, StatusPanel1, &QLabel::setText);
    // The tray icon goes away before the process ends at the hand-over.
    connect(serviceFlow_, &TServiceFlow::HandingOver, TrayIcon1, &TTrayIcon::Hide);
    // Runs last, because it names every part and so needs each one made.
    NameParts();
}

// The parts carry their names, so tests and accessibility tools find them without reaching into the
// window.
void Tfmmain::NameParts()
{
    const std::pair<QObject*, const char*> parts[] = {
        {ToolBar1, "ToolBar1"},         {ToolButton2, "ToolButton2"},   {ToolButton3, "ToolButton3"},
        {ToolButton4, "ToolButton4"},   {ToolButton1, "ToolButton1"},   {toolsummary, "toolsummary"},
        {toolsoft, "toolsoft"},         {ToolButton6, "ToolButton6"},   {popsoft, "popsoft"},
        {pnlload, "pnlload"},           {lblinfo, "lblinfo"},           {btnsearch, "btnsearch"},
        {SpeedButton5, "SpeedButton5"}, {ListFile, "ListFile"},         {objgrid, "objgrid"},
        {StatusPanel0, "StatusPanel0"}, {StatusPanel1, "StatusPanel1"}, {actContact, "actContact"},
        {actOpinion, "actOpinion"},     {TrayIcon1, "TrayIcon1"},       {tmrload, "tmrload"},
    };
    for (const auto& [part, name] : parts)
        part->setObjectName(QLatin1String(name));
}

QWidget* Tfmmain::BuildTopBand()
{
    auto* band = new QWidget;
    band->setFixedHeight(80);
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);

    ToolBar1 = new QToolBar(band);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(48, 48));
    ToolBar1->setMaximumWidth(705);

    ToolButton2 = ToolBarButton(QStringLiteral("选择待处理文件"), QStringLiteral(":/icons/tool-open.png"));
    ToolButton3 = ToolBarButton(QStringLiteral("导出数据"), QStringLiteral(":/icons/tool-export.png"));
    ToolButton4 = ToolBarButton(QStringLiteral("过滤重号"), QStringLiteral(":/icons/tool-filter.png"));
    ToolButton1 = ToolBarButton(QStringLiteral("号码乱序"), QStringLiteral(":/icons/tool-shuffle.png"));
    toolsummary = ToolBarButton(QStringLiteral("查询汇总"), QStringLiteral(":/icons/tool-summary.png"));
    toolsoft = ToolBarButton(QStringLiteral("推荐软件"), QStringLiteral(":/icons/tool-software.png"));
    ToolButton6 = ToolBarButton(QStringLiteral("退出软件"), QStringLiteral(":/icons/tool-exit.png"));
    for (QToolButton* button :
         {ToolButton2, ToolButton3, ToolButton4, ToolButton1, toolsummary, toolsoft, ToolButton6}) {
        // A widget in a tool bar is hidden through the action the bar returns for it, so
        // ToolButton1 stays in the bar but is never shown.
        QAction* slot = ToolBar1->addWidget(button);
        if (button == ToolButton1)
            slot->setVisible(false);
    }
    // The companion programs fill this menu; the button shows it as a drop-down.
    popsoft = new QMenu(this);
    toolsoft->setMenu(popsoft);
    toolsoft->setPopupMode(QToolButton::InstantPopup);
    // Clears the drop-down button's pressed look when its menu closes.
    connect(popsoft, &QMenu::aboutToHide, this, [this] { toolsoft->setDown(false); });
    new TCompanionMenu(toolsoft, popsoft, this);

    connect(ToolButton2, &QToolButton::clicked, this, &Tfmmain::SpeedButton1Click);
    connect(ToolButton3, &QToolButton::clicked, this, &Tfmmain::SpeedButton2Click);
    connect(ToolButton4, &QToolButton::clicked, this, &Tfmmain::SpeedButton3Click);
    connect(ToolButton1, &QToolButton::clicked, this, &Tfmmain::ToolButton1Click);
    connect(toolsummary, &QToolButton::clicked, this, &Tfmmain::SummaryClick);
    connect(ToolButton6, &QToolButton::clicked, this, &Tfmmain::ExitClick);

    pnlload = new QWidget(band);
    pnlload->setMaximumWidth(299);
    pnlload->setMinimumWidth(0);
    pnlload->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    lblinfo = new QLabel(QStringLiteral("正在加载文件，请稍后..."), pnlload);
    lblinfo->adjustSize();
    // At least 132 pixels wide; tmrloadTimer moves it across the panel.
    lblinfo->resize(qMax(132, lblinfo->width()), lblinfo->height());
    lblinfo->move(2, 37);
    // Hidden until ShowLoading(true).
    pnlload->hide();

    row->addWidget(ToolBar1, 0, Qt::AlignLeft);
    row->addStretch(1);
    row->addWidget(pnlload, 1);
    return band;
}

QWidget* Tfmmain::BuildLeftColumn()
{
    auto* left = new QWidget;
    left->setFixedWidth(224);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* strip = new QWidget(left);
    strip->setFixedHeight(41);
    btnsearch =
        GlyphButton(strip, QStringLiteral("开始查询"), QStringLiteral(":/icons/glyph-search.png"), 7, 3);
    SpeedButton5 =
        GlyphButton(strip, QStringLiteral("移除文件"), QStringLiteral(":/icons/glyph-remove.png"), 115, 3);
    connect(btnsearch, &QToolButton::clicked, this, &Tfmmain::btnsearchClick);
    connect(SpeedButton5, &QToolButton::clicked, this, &Tfmmain::SpeedButton5Click);

    files_ = new TFileListModel(*jobs_, this);
    ListFile = new QTreeView(left);
    ListFile->setModel(files_);
    // The name column takes 200 of the column's 224 pixels.
    ListFile->setColumnWidth(0, 200);
    ListFile->setFrameShape(QFrame::NoFrame);
    ListFile->setRootIsDecorated(false);
    ListFile->setSelectionMode(QAbstractItemView::SingleSelection);
    ListFile->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListFile->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With single selection the clicked row is the selected one that ListFileClick reads.
    connect(ListFile, &QTreeView::clicked, this, [this] { ListFileClick(); });

    column->addWidget(strip);
    column->addWidget(ListFile, 1);
    return left;
}

void Tfmmain::BuildStatusBar()
{
    StatusPanel0 = new QLabel;
    // Fixed at 500 pixels; the version panel gets the rest with stretch 1.
    StatusPanel0->setFixedWidth(500);
    // The last panel reaches to the right edge, so its text is never cut.
    StatusPanel1 = new QLabel(QStringLiteral("软件版本：V%1     ").arg(VorkaVersion::Short()));
    StatusPanel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusBar()->addWidget(StatusPanel0);
    statusBar()->addWidget(StatusPanel1, 1);
}

void Tfmmain::BuildMenu()
{
    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助中心(&H)"));
    actContact = help->addAction(QStringLiteral("联系我们"));
    actOpinion = help->addAction(QStringLiteral("优化建议"));
    connect(actContact, &QAction::triggered, this, &Tfmmain::N18Click);
    connect(actOpinion, &QAction::triggered, this, &Tfmmain::N20Click);
}

void Tfmmain::N18Click()
{
    ShowAbout(TAppSettings::ContactCode(), this);
}

void Tfmmain::N20Click()
{
    OpenFeedbackLink();
}

void Tfmmain::BuildTray()
{
    TrayIcon1 = new TTrayIcon(this);
    connect(TrayIcon1, &TTrayIcon::ShowRequested, this, &Tfmmain::ShowMainWindow);
    connect(TrayIcon1, &TTrayIcon::ExitRequested, this, &Tfmmain::ExitClick);
    // Shown from the start, except offscreen, so a window hidden by closing can be brought back
    // from the tray.
    TrayIcon1->Show();
}

// ---- start-up --------------------------------------------------------------------------------------

void Tfmmain::FormCreate()
{
    // Each step runs only when every step before it succeeded; a failure is shown with its own text
    // and the window opens all the same.
    using Step = void (Tfmmain::*)();
    // Order matters: the program name is taken before the caption and the settings use it, and
    // appTitle_, the title of any failure box, stays empty until SetCaption. If StartJobs throws,
    // its text is shown and LoadSettings and AcceptDroppedFiles never run, so the window takes no
    // dropped files.
    static const Step steps[] = {
        &Tfmmain::EnableLog,       &Tfmmain::ResetState,   &Tfmmain::SetClientSize,
        &Tfmmain::TakeProgramName, &Tfmmain::SetCaption,   &Tfmmain::StartServiceFlow,
        &Tfmmain::StartJobs,       &Tfmmain::LoadSettings, &Tfmmain::AcceptDroppedFiles,
    };
    for (Step step : steps) {
        try {
            (this->*step)();
        } catch (const std::exception& error) {
            ShowMsg(QString::fromUtf8(error.what()), appTitle_, 3);
            return;
        }
    }
}

void Tfmmain::EnableLog()
{
    LogEnabled = true;
}

void Tfmmain::ResetState()
{
    bclose = false;
}

void Tfmmain::SetClientSize()
{
    // The menu bar lies outside the client area.
    resize(1000, 650 + menuBar()->sizeHint().height());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        // Centred on the primary screen's free area; with no screen the window keeps its place.
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void Tfmmain::TakeProgramName()
{
    // Program files here carry no ".exe" to cut off: a copy named abc.def is called abc.def.
    MyExeAppName = GetExeName();
}

void Tfmmain::SetCaption()
{
    setWindowTitle(MyExeAppName + QStringLiteral(" v") + VorkaVersion::Short());
    // appTitle_ keeps the caption for the titles of message boxes and the tray hint.
    appTitle_ = windowTitle();
    QGuiApplication::setApplicationDisplayName(appTitle_);
    TrayIcon1->SetHint(appTitle_);
}

void Tfmmain::StartServiceFlow()
{
    // The endpoint worker; its end requests the configuration document.
    serviceFlow_->Start();
}

// The work folder, the segment table and its loading: a store that cannot be opened ends the start-up.
void Tfmmain::StartJobs()
{
    jobs_->StartUp();
}

void Tfmmain::SegmentLoadDone(const QString& error)
{
    // Reports only when the table ended empty; a table with any segments, or a report during
    // teardown, says nothing.
    if (shuttingDown_ || jobs_->Segments()->Count() > 0)
        return;
    // Every lookup would find nothing; the user hears why now rather than from empty results.
    const QString store = TDataManager::StorePath(QString::fromLatin1(TDataManager::kStoreName));
    // An empty error still yields a reason: "没有号码段".
    const QString reason = error.isEmpty() ? QStringLiteral("没有号码段") : error;
    ShowMsg(QStringLiteral("号码段数据载入失败，查询将找不到归属地。\n%1\n%2").arg(store, reason), appTitle_,
            3);
}

void Tfmmain::LoadSettings()
{
    // Settings are read for the program name taken earlier; the strict-number choice goes to the
    // controller.
    TAppSettings::LoadSettings(MyExeAppName);
    jobs_->SetStrictNumbers(TAppSettings::StrictNumbers());
}

void Tfmmain::AcceptDroppedFiles()
{
    setAcceptDrops(true);
}

// ---- showing, hiding, closing ----------------------------------------------------------------------

void Tfmmain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A show made by the program, for example from the tray, clears bclose, so the next close
    // hides the window again.
    if (!event->spontaneous())
        bclose = false;
}

void Tfmmain::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    // Minimising sends a spontaneous hide; only a real hide (to the tray) arms the close.
    if (!event->spontaneous())
        bclose = true;
}

bool Tfmmain::FormCloseQuery()
{
    // Set by ExitClick, by EndWithoutAsking or by a hide to the tray: the close goes ahead.
    if (bclose)
        return true;
    // Without a tray a hidden window could not be brought back, so it is minimised instead.
    if (TrayIcon1->Available())
        hide();
    else
        showMinimized();
    return false;
}

void Tfmmain::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    // An accepted close ends the event loop, not only this window.
    QCoreApplication::quit();
}

void Tfmmain::ShowMainWindow()
{
    show();
    // show() alone leaves a minimised window minimised; only the minimised bit is cleared, so a
    // maximised state stays.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void Tfmmain::ExitClick()
{
    if (!Ask(QStringLiteral("确定要退出[") + MyExeAppName + QStringLiteral("]吗？")))
        return;
    // Set after the question, so FormCloseQuery lets the close through instead of hiding.
    bclose = true;
    close();
}

void Tfmmain::EndWithoutAsking()
{
    // Closing alone is not enough: a quit asks every window, and a shown window answers by hiding to the
    // tray. Leaving every event loop (an open box's too) ends the program; the teardown then stops the
    // workers and removes what they made.
    bclose = true;
    QCoreApplication::exit(0);
}

void Tfmmain::FormDestroy()
{
    // Set first, so done signals that arrive while the workers stop are ignored by the result
    // slots.
    shuttingDown_ = true;
    try {
        hide();
        TrayIcon1->Hide();
    } catch (...) {
    }
    // The grid lets go of the rows before the controller stops the workers and frees the records, the
    // segment table and the store, in that order.
    try {
        objgrid->Clear();
        shown_ = nullptr;
        files_->Shutdown();
    } catch (...) {
    }
}

// ---- progress --------------------------------------------------------------------------------------

// The bar shows where the running work stands; positions it has not drawn yet are merged.
void Tfmmain::ConnectProgress()
{
    TProgressSignals& progress = jobs_->Progress();
    // QProgressBar takes int: a total of 3,000,000,000 shows as 2,147,483,647 and a negative value
    // shows as 0.
    const auto bounded = [](qint64 value) { return int(qBound(qint64(0), value, qint64(INT_MAX))); };
    connect(&progress, &TProgressSignals::Started, this, [this, bounded](qint64 total) {
        objgrid->probar->setMaximum(bounded(total));
        objgrid->probar->setValue(0);
        objgrid->probar->show();
    });
    connect(&progress, &TProgressSignals::Position, this, [this, bounded](qint64 position) {
        // Shown again at each position, in case an earlier end hid the bar.
        objgrid->probar->show();
        objgrid->probar->setValue(bounded(position));
    });
    connect(&progress, &TProgressSignals::Ended, this, [this] { objgrid->probar->hide(); });
}

// ---- file list -------------------------------------------------------------------------------------

// The list's rows are the controller's records in its order: row n shows record n.
const TFileList* Tfmmain::SelectedFile() const
{
    const QModelIndexList selected = ListFile->selectionModel()->selectedRows();
    // No selection gives null, which every command checks.
    return selected.isEmpty() ? nullptr : jobs_->At(selected.first().row());
}

void Tfmmain::SelectRow(int row)
{
    // Replaces any selection with the whole row, as a click would.
    ListFile->selectionModel()->select(files_->index(row),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void Tfmmain::AddFile(const QString& path)
{
    // The rows as read serve the export while the workbook is unchanged, so it need not read it again.
    jobs_->StartReading(files_->Add(path), {0, true});
}

void Tfmmain::RedrawFileList()
{
    // Each row is told of a change, since a lookup over all files may have touched any of them.
    for (int row = 0; row < jobs_->Count(); ++row)
        files_->Changed(jobs_->At(row));
}

void Tfmmain::ShowRows(const TFileList* record)
{
    // Remembered so that removing this record clears the grid first.
    shown_ = record;
    objgrid->ShowPage(record->SLData(), 1, record->Data().iCol,
                      TRowResults(record->Data(), jobs_->Segments()));
}

void Tfmmain::ShowLoading(bool on)
{
    if (on) {
        pnlload->show();
        // Each showing starts the label at the left, moving right.
        lblinfo->move(0, lblinfo->y());
        marqueeRight_ = true;
        tmrload->start();
    } else {
        pnlload->hide();
        tmrload->stop();
    }
    // Paints the panel now without handling clicks or keys that are queued meanwhile, since the
    // reading starts right after.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void Tfmmain::tmrloadTimer()
{
    // Stopped and restarted only while the panel shows, so hiding the panel ends the marquee. With
    // a 299-pixel panel and a 132-pixel label starting at 0, the label steps right by 10 to 170.
    // There 170 plus 132 passes 299, so it is put at 167, turns, and steps left to 157. It turns
    // right again once it is at 0 or less.
    tmrload->stop();
    const int panelWidth = pnlload->width();
    if (lblinfo->x() + lblinfo->width() > panelWidth) {
        lblinfo->move(panelWidth - lblinfo->width(), lblinfo->y());
        marqueeRight_ = false;
    } else if (lblinfo->x() <= 0) {
        marqueeRight_ = true;
    }
    lblinfo->move(lblinfo->x() + (marqueeRight_ ? 10 : -10), lblinfo->y());
    if (!pnlload->isHidden())
        tmrload->start();
}

// ---- commands --------------------------------------------------------------------------------------

// Each file dialog is made once and lives as long as the window (TKeptFileDialog tells why).
TKeptFileDialog* Tfmmain::KeptFileDialog(TKeptFileDialog*& kept, const QString& title)
{
    if (!kept) {
        // Made once, with its size and filter set only then; the mode is set at each use.
        kept = new TKeptFileDialog(this, title);
        kept->resize(kFileDialogSize);
        kept->setNameFilter(kFileFilters);
    }
    return kept;
}

void Tfmmain::SpeedButton1Click()
{
    TKeptFileDialog& dialog = *KeptFileDialog(openDialog_, QStringLiteral("打开"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.ChosenFiles().isEmpty())
        return;
    const QString path = dialog.ChosenFiles().first();
    // A chosen path that is not a regular file is dropped without a word.
    if (!QFileInfo(path).isFile())
        return;
    ShowLoading(true);
    AddFile(path);
}

bool Tfmmain::AcceptsDroppedFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    // The extension after the last dot must be exactly "xls" or "xlsx", so "book.XLSX" is refused.
    const QString extension = AfterLastChar(info.fileName(), QLatin1Char('.'), QString());
    // As written, in its own letter case.
    return extension == QLatin1String("xls") || extension == QLatin1String("xlsx");
}

void Tfmmain::DropFiles(const QStringList& paths)
{
    QStringList accepted;
    for (const QString& path : paths) {
        if (AcceptsDroppedFile(path))
            accepted.append(path);
    }
    // Every path is checked before any reading starts; when none is accepted nothing happens and
    // the loading panel stays hidden.
    for (const QString& path : accepted) {
        ShowLoading(true);
        AddFile(path);
    }
}

void Tfmmain::dragEnterEvent(QDragEnterEvent* event)
{
    // Any drag carrying URLs is accepted here; non-local URLs and unsuitable files are dropped on
    // release.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void Tfmmain::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    event->acceptProposedAction();
    DropFiles(paths);
}

void Tfmmain::btnsearchClick()
{
    // Lookups wait until bModArea reports true; the refusal asks the user to wait for the data.
    if (!jobs_->bModArea()) {
        Refuse(kNotLoaded);
        return;
    }
    if (jobs_->Count() == 0) {
        Refuse(QStringLiteral("没有需要查询的文件，请先选择文件！"));
        return;
    }
    // Looks up every file in the list, not only the selected one.
    jobs_->LookUpAll();
}

void Tfmmain::SpeedButton5Click()
{
    const TFileList* record = SelectedFile();
    if (!record) {
        Refuse(kSelectFirst);
        return;
    }
    if (jobs_->Busy(record)) {
        Refuse(kBusy);
        return;
    }
    if (!Ask(QStringLiteral("确定要移除选定的文件吗?")))
        return;
    // The grid lets go of the record's rows before the record is removed.
    if (shown_ == record) {
        objgrid->Clear();
        shown_ = nullptr;
    }
    files_->Remove(record);
}

void Tfmmain::SpeedButton3Click()
{
    if (!jobs_->bModArea()) {
        Refuse(kNotLoaded);
        return;
    }
    const TFileList* record = SelectedFile();
    if (!record) {
        // With nothing selected, a single file is chosen and selected for the user; with none, or
        // with two or more, the user must choose.
        if (jobs_->Count() != 1) {
            Refuse(kSelectFirst);
            return;
        }
        SelectRow(0);
        record = jobs_->At(0);
    }
    // A file still being read, or with other work running on it, is refused.
    if (record->State() == TFileState::Reading || jobs_->Busy(record)) {
        Refuse(kBusy);
        return;
    }
    jobs_->StartFilter(record);
}

void Tfmmain::SpeedButton2Click()
{
    const TFileList* record = SelectedFile();
    if (!record) {
        Refuse(QStringLiteral("请先选择一个要导出的文件！"));
        return;
    }
    if (record->State() != TFileState::LookedUp) {
        Refuse(QStringLiteral("还没有查询归属地，无需导出！"));
        return;
    }
    if (jobs_->Busy(record)) {
        Refuse(kBusy);
        return;
    }
    const QFileInfo source(record->FilePath());
    TKeptFileDialog& dialog = *KeptFileDialog(saveDialog_, QStringLiteral("另存为"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without extension gets the source's own, so the name tells the format written.
    dialog.setDefaultSuffix(source.suffix().isEmpty() ? QStringLiteral("xls") : source.suffix());
    // The dialog's own overwrite question is off; the window asks later, after the same-file
    // check.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDirectory(source.absolutePath());
    // Proposed in the source's folder as "归属地_" followed by its name.
    dialog.selectFile(QStringLiteral("归属地_") + record->FileName());
    QString target;
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.ChosenFiles().isEmpty())
            return;
        target = dialog.ChosenFiles().first();
        // The copy is made from the source, so it cannot take the source's place: said before any
        // question of overwriting, and the dialog comes back for another name.
        if (!SameFile(target, record->FilePath()))
            break;
        Refuse(QStringLiteral("不能导出到源文件[%1]本身，请另选一个文件名。").arg(record->FileName()));
    }
    // Only a file that already exists is asked about; any answer but IDCANCEL overwrites it.
    if (QFileInfo::exists(target) && !Ask(QStringLiteral("文件已存在，是否覆盖?")))
        return;
    jobs_->StartExport(record, target);
}

void Tfmmain::ToolButton1Click()
{
    // Nothing else happens; the button itself is hidden in the tool bar.
    if (!jobs_->bModArea())
        Refuse(kNotLoaded);
}

void Tfmmain::SummaryClick()
{
    const TFileList* record = SelectedFile();
    // As with filtering, a single file serves when nothing is selected, though here its row is not
    // selected.
    if (!record && jobs_->Count() == 1)
        record = jobs_->At(0);
    if (!record) {
        Refuse(kSelectFirst);
        return;
    }
    // Busy is checked before the state here, so a file with a running job reports busy rather than
    // not looked up.
    if (jobs_->Busy(record)) {
        Refuse(kBusy);
        return;
    }
    if (record->State() != TFileState::LookedUp) {
        Refuse(QStringLiteral("还没有查询归属地，没有可汇总的结果！"));
        return;
    }
    // Counted now, as the rows stand after any removal of repeats; the dialog keeps only the counts.
    auto* dialog =
        new TSummaryDialog(TNumberTally::Of(record->Data(), jobs_->Segments()), record->FileName(), this);
    // Named "summary" so tests can find the open dialog.
    dialog->setObjectName(QStringLiteral("summary"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() shows it window-modal and returns at once; WA_DeleteOnClose frees it when it closes.
    dialog->open();
}

void Tfmmain::ListFileClick()
{
    const TFileList* record = SelectedFile();
    if (!record)
        return;
    if (jobs_->Busy(record)) {
        Refuse(kBusy);
        return;
    }
    // A click shows the file's rows only when no work runs on it.
    ShowRows(record);
}

// ---- what came of the work ----------------------------------------------------------------------

void Tfmmain::LoadDone(const TFileList* record, const QString& error)
{
    if (shuttingDown_)
        return;
    // Rows are shown even after a failed read, and the reason follows in a box.
    ShowRows(record);
    // With two files loading, the first to finish keeps the panel and the last one hides it.
    if (!jobs_->AnyReading())
        ShowLoading(false);
    if (!error.isEmpty())
        ShowMsg(QStringLiteral("文件[%1]读取失败：%2").arg(record->FileName(), error), kTip, 1);
}

void Tfmmain::LookupDone(const TFileList* record, bool succeeded, const QString& reason)
{
    if (shuttingDown_)
        return;
    ShowRows(record);
    RedrawFileList();
    // A failure is reported for each file; "查询完毕" comes only on a success when no lookup remains.
    if (!succeeded)
        ShowMsg(QStringLiteral("文件[%1]查询失败：%2").arg(record->FileName(), reason), kTip, 1);
    else if (!jobs_->AnyLookup())
        ShowMsg(QStringLiteral("查询完毕"), kTip, 1);
}

void Tfmmain::FilterDone(const TFileList* record, bool succeeded, const QString& reason)
{
    if (shuttingDown_)
        return;
    if (!succeeded) {
        ShowMsg(QStringLiteral("文件[%1]过滤重复号码失败：%2").arg(record->FileName(), reason), kTip, 1);
        ShowRows(record);
    } else if (const auto* removed = record->Data().objFilter.get()) {
        ShowMsg(QStringLiteral("已过滤重复号码[%1]个").arg(removed->Count()), kTip, 1);
        ShowRows(record);
    }
}

void Tfmmain::ExportDone(const TFileList*, bool succeeded, const QString& reason)
{
    if (shuttingDown_)
        return;
    // The + binds tighter than ?:, so a failure shows "导出失败：" followed by the reason.
    ShowMsg(succeeded ? QStringLiteral("导出完成！") : QStringLiteral("导出失败：") + reason, kTip, 1);
}

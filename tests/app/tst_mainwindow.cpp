/*
 * Tests the main window Tfmmain one behaviour at a time. Helpers from the test folder stand around
 * it: PrivateHome provides the paths the window uses, BoxRecorder records each message box with
 * its text, caption and kind and supplies the answer, and HeldReadings keeps a file in the Reading
 * state until LetRead is called with its path. With readings held, a test can set file states and
 * the segment-table flag through TFileListProbe, press a button, then check the recorded boxes and
 * the work the job controller holds for each file. Data-driven slots pair with a _data function
 * whose rows QFETCH reads.
 */
#include "BoxRecorder.h"
#include "FileDialogAnswer.h"
#include "HeldReadings.h"
#include "PrivateHome.h"
#include "WindowParts.h"

#include "base/PubUnit.h"
#include "base/TIniFile.h"
#include "base/TWorkerThread.h"
#include "base/VorkaVersion.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QSystemTrayIcon>
#include <QTreeView>
#include <QtTest>

#include <memory>

// A worker that holds on until it is told to stop.
class TWaitingWorker : public TWorkerThread {
protected:
    // Stopping is polled every 5 ms, so this thread ends only when told to stop.
    void Execute() override
    {
        while (!Stopping())
            msleep(5);
    }
};

// Lets the reading of the listed file `row` end and waits for its completion handler.
#define FINISH_READING(window, held, row)                                                                    \
    do {                                                                                                     \
        const TFileList* reading_ = FileAt((window), row);                                                   \
        (held).LetRead(reading_->FilePath());                                                                \
        QTRY_VERIFY(reading_->State() != TFileState::Reading);                                               \
    } while (false)

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void titleProbe();
    void titleNamedAfterProgramFile();
    void closeHidesAndShowBringsBack_data();
    void closeHidesAndShowBringsBack();
    void closeWithoutTrayMinimises();
    void exitCommand_data();
    void exitCommand();
    void launcherFailureDoesNotStopStartup();
    void dropRule_data();
    void dropRule();
    void dropAddsOnlySpreadsheets();
    void refusals_data();
    void refusals();
    void loadingBanner_data();
    void loadingBanner();
    void queryWaitsForReadingAndReportsOnce();
    void completionMessages_data();
    void completionMessages();
    void removeFile_data();
    void removeFile();
    void pagingGoesOnDuringWork();
    void progressMessages();
    void shutdownStopsWorkersFirst();
    void segmentStoreTrouble_data();
    void segmentStoreTrouble();
};

// Runs in a copy of this program (see titleNamedAfterProgramFile) and in the normal run.
void TestMainWindow::titleProbe()
{
    // The recorder's Cancel answer keeps the exit confirmation from ending anything.
    PrivateHome home;
    BoxRecorder boxes;
    boxes.answer = IDCANCEL;
    Tfmmain window;
    // In the normal run the variable is unset and the name falls back to the test program's own
    // file name.
    const QString name = qEnvironmentVariable("VORKA_TEST_EXPECT_NAME", "tst_mainwindow");
    QCOMPARE(window.windowTitle(), name + " v" + VorkaVersion::Short());
    // The exit question names the program in brackets and carries the caption 提示.
    window.ExitClick();
    QCOMPARE(boxes.Texts(), QStringList{"确定要退出[" + name + "]吗？"});
    QCOMPARE(boxes.boxes.first().caption, QString("提示"));
    // The tray tooltip repeats the window title exactly.
    QCOMPARE(Tray(window)->TrayIcon1->toolTip(), name + " v" + VorkaVersion::Short());
    QCOMPARE(PartOf<QLabel>(window, "StatusPanel1")->text().trimmed(), "软件版本：V" + VorkaVersion::Short());
}

void TestMainWindow::titleNamedAfterProgramFile()
{
    PrivateHome home;
    // The copy's whole file name, abc.def with its extension, must become the title in the child.
    const QString copy = home.Path("app") + "/abc.def";
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VORKA_TEST_EXPECT_NAME", "abc.def");
    probe.setProcessEnvironment(env);
    // The child runs only the titleProbe slot, which is passed as its argument, with the expected
    // name in its environment.
    probe.start(copy, {"titleProbe"});
    QVERIFY(probe.waitForFinished(30000));
    // If the child fails, its test output becomes the failure message.
    QVERIFY2(probe.exitCode() == 0, probe.readAllStandardOutput().constData());
}

void TestMainWindow::closeHidesAndShowBringsBack_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("second start") << "message";
    QTest::newRow("tray menu") << "menu";
    QTest::newRow("tray double click") << "double click";
}

void TestMainWindow::closeHidesAndShowBringsBack()
{
    QFETCH(QString, how);
    PrivateHome home;
    BoxRecorder boxes;
    Tfmmain window;
    // Forcing the tray available makes a close hide the window. closeWithoutTrayMinimises forces 0
    // and the window minimises instead.
    Tray(window)->SetForceAvailable(1);
    window.show();

    // The first close is refused, and the window goes to the tray.
    QVERIFY(!window.close());
    QVERIFY(window.isHidden());
    // Hidden to the tray, a close request really closes.
    QVERIFY(window.close());

    // Each data row brings the window back by a different path.
    if (how == "message")
        window.ShowMainWindow(); // what a later start's message does
    else if (how == "menu")
        Tray(window)->MenuItem1->trigger();
    else
        emit Tray(window)->TrayIcon1->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(window.isVisible());
    // Shown again, a close request hides it again.
    QVERIFY(!window.close());
    QVERIFY(window.isHidden());
    // None of these steps may show a box.
    QVERIFY(boxes.boxes.isEmpty());
}

void TestMainWindow::closeWithoutTrayMinimises()
{
    PrivateHome home;
    BoxRecorder boxes;
    Tfmmain window;
    // With no tray a close is still refused, but the window only minimises. ShowMainWindow
    // restores it.
    Tray(window)->SetForceAvailable(0);
    window.show();
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QVERIFY(window.isMinimized());
    window.ShowMainWindow();
    QVERIFY(!window.isMinimized());
}

void TestMainWindow::exitCommand_data()
{
    // hidden: whether the window is in the tray when exit is asked. ends: whether the answer ends
    // the event loop with 0.
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("ends");
    QTest::newRow("shown, cancel") << false << IDCANCEL << false;
    QTest::newRow("shown, ok") << false << IDOK << true;
    QTest::newRow("hidden, cancel") << true << IDCANCEL << false;
    QTest::newRow("hidden, ok") << true << IDOK << true;
}

void TestMainWindow::exitCommand()
{
    QFETCH(bool, hidden);
    QFETCH(int, answer);
    QFETCH(bool, ends);
    PrivateHome home;
    BoxRecorder boxes;
    boxes.answer = answer;
    // QPointer turns null when WA_DeleteOnClose deletes the window, which shows whether exit
    // closed it.
    QPointer<Tfmmain> window = new Tfmmain;
    window->setAttribute(Qt::WA_DeleteOnClose);
    Tray(*window)->SetForceAvailable(1);
    window->show();
    if (hidden)
        window->close();
    QCOMPARE(window->isHidden(), hidden);

    // As in the program: only the exit command ends the event loop, closing windows does not.
    QApplication::setQuitOnLastWindowClosed(false);
    // The zero timer runs ExitClick once exec has started, so an exit can end this loop.
    QTimer::singleShot(0, window, &Tfmmain::ExitClick);
    QTimer stillRunning;
    stillRunning.setSingleShot(true);
    // If nothing ends the loop within 1 s, exec returns 1, which is the result expected for the
    // cancel rows.
    connect(&stillRunning, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    stillRunning.start(1000);
    const int result = QCoreApplication::exec();
    QCOMPARE(result, ends ? 0 : 1);
    // Every row shows exactly one box, the exit confirmation.
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].kind, 4);
    // Deferred deletes run only through the event loop. Sending them here makes a closed window's
    // deletion happen before the QPointer check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(window.isNull(), ends);
    if (!ends) {
        QCOMPARE(window->isHidden(), hidden);
        // A window that stayed open is owned by nothing else and is freed here.
        delete window;
    }
}

void TestMainWindow::launcherFailureDoesNotStopStartup()
{
    PrivateHome home;
    // A plain file at the desktop path makes writing the launcher fail. Startup must go on anyway:
    // no box, drops accepted, and the failure logged with the launcher's path.
    PrivateHome::WriteText(home.Desktop(), "a file where the desktop folder should be");
    BoxRecorder boxes;
    Tfmmain window;
    QVERIFY(boxes.boxes.isEmpty());
    QVERIFY(window.acceptDrops());
    QVERIFY(!TIniFile(home.Settings()).ReadBool("config", "first", false));
    const QString log = PrivateHome::ReadText(home.Path("app") + "/logs.txt");
    QVERIFY2(log.contains(home.Desktop() + "/tst_mainwindow.desktop"), qPrintable(log));

    // With a desktop folder the next start makes the launcher.
    QFile::remove(home.Desktop());
    // Once the desktop folder exists, a new window writes tst_mainwindow.desktop there.
    Tfmmain second;
    QVERIFY(QFileInfo::exists(home.Desktop() + "/tst_mainwindow.desktop"));
}

void TestMainWindow::dropRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // file, folder or none
    // kind none creates nothing, so the path does not exist.
    QTest::addColumn<bool>("accepted");
    QTest::newRow("xls") << "a.xls"
                         << "file" << true;
    QTest::newRow("xlsx") << "b.book.xlsx"
                          << "file" << true;
    // The check is case-sensitive: book.XLS is refused, while a.xls and b.book.xlsx are accepted.
    QTest::newRow("upper case") << "book.XLS"
                                << "file" << false;
    QTest::newRow("csv") << "a.csv"
                         << "file" << false;
    QTest::newRow("part of an extension") << "a.xl"
                                          << "file" << false;
    // A name that is only xls, without a dot, has no extension and is refused.
    QTest::newRow("no extension") << "xls"
                                  << "file" << false;
    QTest::newRow("folder") << "dir.xls"
                            << "folder" << false;
    QTest::newRow("missing") << "gone.xls"
                             << "none" << false;
    // 300 plus 200 characters and the extension make one path of more than 500 characters, which
    // must still be accepted.
    QTest::newRow("long path") << QString(300, 'n') + "/" + QString(200, 'm') + ".xlsx"
                               << "file" << true;
}

void TestMainWindow::dropRule()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, accepted);
    PrivateHome home;
    const QString path = home.Path("home") + "/" + name;
    // Long names are split into folders so no single component is over the file system's limit.
    QString nested = path;
    // The one 300-character folder name becomes two 150-character folders; names without it are
    // left as they are.
    nested.replace(QString(300, 'n'), QString(150, 'n') + "/" + QString(150, 'n'));
    if (kind == "file")
        PrivateHome::WriteText(nested, "x");
    else if (kind == "folder")
        QDir().mkpath(nested);
    // AcceptsDroppedFile is static, so no window is needed.
    QCOMPARE(Tfmmain::AcceptsDroppedFile(nested), accepted);
}

void TestMainWindow::dropAddsOnlySpreadsheets()
{
    PrivateHome home;
    BoxRecorder boxes;
    Tfmmain window;
    HeldReadings held(window);
    const QString dir = home.Path("home");
    QDir().mkpath(dir + "/folder");
    PrivateHome::WriteText(dir + "/a.csv", "x");
    PrivateHome::WriteText(dir + "/b.xls", "x");
    // Of the three dropped paths only b.xls is listed. Its reading starts at once, and the loading
    // banner shows.
    window.DropFiles({dir + "/folder", dir + "/a.csv", dir + "/b.xls"});
    QCOMPARE(FileCount(window), 1);
    QCOMPARE(Entry(window, 0).data().toString(), QString("b.xls"));
    QCOMPARE(FileAt(window, 0)->FilePath(), dir + "/b.xls");
    QVERIFY(FileAt(window, 0)->State() == TFileState::Reading);
    // WorkOn names the work the job controller currently holds for a file.
    QCOMPARE(window.Jobs().WorkOn(FileAt(window, 0)), TJobController::TWork::Reading);
    QVERIFY(!Banner(window)->isHidden());
    QVERIFY(boxes.boxes.isEmpty());
}

void TestMainWindow::refusals_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("tableLoaded");
    // Each entry is -1, 0 or 1. "0,-1" gives one file that has been read and one still being read.
    QTest::addColumn<QString>("files");  // states of the listed files, e.g. "0,-1"
    QTest::addColumn<int>("selected");   // -1: none
    QTest::addColumn<QString>("answer"); // "" when no box is shown
    const QString notLoaded = "数据还没有载入完成，请稍后...";
    const QString busy = "文件正在加载，请稍后...";
    const QString selectFirst = "请先选择一个要查询的文件！";
    QTest::newRow("query before table") << "query" << false << "0" << 0 << notLoaded;
    QTest::newRow("query without files")
        << "query" << true << "" << -1 << "没有需要查询的文件，请先选择文件！";
    QTest::newRow("remove without selection") << "remove" << true << "0" << -1 << selectFirst;
    QTest::newRow("remove while loading") << "remove" << true << "-1" << 0 << busy;
    QTest::newRow("filter before table") << "filter" << false << "0" << 0 << notLoaded;
    QTest::newRow("filter two, none selected") << "filter" << true << "0,0" << -1 << selectFirst;
    QTest::newRow("filter one, none selected") << "filter" << true << "0" << -1 << "";
    QTest::newRow("filter while loading") << "filter" << true << "0,-1" << 1 << busy;
    QTest::newRow("export without selection")
        << "export" << true << "1" << -1 << "请先选择一个要导出的文件！";
    QTest::newRow("export not looked up") << "export" << true << "0" << 0 << "还没有查询归属地，无需导出！";
    QTest::newRow("shuffle before table") << "shuffle" << false << "" << -1 << notLoaded;
    QTest::newRow("shuffle with table") << "shuffle" << true << "" << -1 << "";
    QTest::newRow("click while loading") << "click" << true << "-1" << 0 << busy;
    QTest::newRow("click shows rows") << "click" << true << "0" << 0 << "";
}

void TestMainWindow::refusals()
{
    QFETCH(QString, command);
    QFETCH(bool, tableLoaded);
    QFETCH(QString, files);
    QFETCH(int, selected);
    QFETCH(QString, answer);
    PrivateHome home;
    BoxRecorder boxes;
    Tfmmain window;
    HeldReadings held(window);
    // Files are named by the current count, f0.xlsx, f1.xlsx and so on. A file's reading is let
    // through unless its state is -1. state.toInt()+1 then picks from states: -1 gives Reading, 0
    // gives Read, 1 gives LookedUp.
    for (const QString& state : files.split(',', Qt::SkipEmptyParts)) {
        window.AddFile(home.Path("home") + QString("/f%1.xlsx").arg(FileCount(window)));
        if (state != "-1")
            FINISH_READING(window, held, FileCount(window) - 1);
        const TFileState states[] = {TFileState::Reading, TFileState::Read, TFileState::LookedUp};
        TFileListProbe::SetState(FileAt(window, FileCount(window) - 1), states[state.toInt() + 1]);
    }
    if (selected >= 0)
        SelectEntry(window, selected);
    // This sets the segment-table flag that query, filter and shuffle check before anything else.
    TFileListProbe::SetSegmentsLoaded(window.Jobs(), tableLoaded);

    if (command == "query")
        Button(window, "btnsearch")->click();
    else if (command == "remove")
        Button(window, "SpeedButton5")->click();
    else if (command == "filter")
        Button(window, "ToolButton4")->click();
    else if (command == "export")
        Button(window, "ToolButton3")->click();
    else if (command == "shuffle")
        window.ToolButton1Click(); // its button is hidden
    else
        emit ListFile(window)->clicked(Entry(window, selected));

    QCOMPARE(boxes.Texts(), answer.isEmpty() ? QStringList() : QStringList{answer});
    if (command == "filter" && answer.isEmpty()) {
        // The only file is chosen and a filter holds it.
        QCOMPARE(window.SelectedFile(), FileAt(window, 0));
        QCOMPARE(window.Jobs().WorkOn(FileAt(window, 0)), TJobController::TWork::Filter);
    }
    if (command == "click" && answer.isEmpty())
        QVERIFY(Grid(window)->Showing() && Grid(window)->Rows().isSharedWith(FileAt(window, 0)->SLData()));
}

void TestMainWindow::loadingBanner_data()
{
    QTest::addColumn<bool>("oneDrop");
    // Whether the banner is still up after only the first of the two readings has ended.
    QTest::addColumn<bool>("shownAfterFirstReading");
    QTest::newRow("two files in one drop") << true << true;
    // The banner stays while any file is still being read, however the files came.
    QTest::newRow("second file while the first loads") << false << true;
}

void TestMainWindow::loadingBanner()
{
    QFETCH(bool, oneDrop);
    QFETCH(bool, shownAfterFirstReading);
    PrivateHome home;
    BoxRecorder boxes;
    Tfmmain window;
    HeldReadings held(window);
    const QString a = home.Path("home") + "/a.xls", b = home.Path("home") + "/b.xlsx";
    PrivateHome::WriteText(a, "x");
    PrivateHome::WriteText(b, "x");
    if (oneDrop) {
        window.DropFiles({a, b});
    } else {
        window.DropFiles({a});
        window.DropFiles({b});
    }
    // The banner and its timer start as soon as any reading is held.
    QVERIFY(!Banner(window)->isHidden());
    QVERIFY(BannerTimer(window)->isActive());

    FINISH_READING(window, held, 0);
    // In both rows the second file is still held, so the banner stays.
    QCOMPARE(!Banner(window)->isHidden(), shownAfterFirstReading);
    QVERIFY(FileAt(window, 0)->State() == TFileState::Read);
    // A finished reading leaves the controller holding nothing for that file.
    QVERIFY(!window.Jobs().Busy(FileAt(window, 0)));
    FINISH_READING(window, held, 1);
    QVERIFY(Banner(window)->isHidden());
    QVERIFY(!BannerTimer(window)->isActive());
    // The rows came from the second worksheet, as the reading found them.
    QCOMPARE(FileAt(window, 1)->Data().SheetPage, 2);
    QVERIFY(Grid(window)->Showing() && Grid(window)->Rows().isSharedWith(FileAt(window, 1)->SLData()));
    QVERIFY(boxes.boxes.isEmpty());
}

void TestMainWindow::queryWaitsForReadingAndReportsOnce()
{
    PrivateHome home;
    BoxRecorder boxes;
    Tfmmain window;
    HeldReadings held(window);
    const TJobController& jobs = window.Jobs();
    // The query refuses until the segment table (bModArea) has loaded, which may take up to 60 s.
    QTRY_VERIFY_WITH_TIMEOUT(jobs.bModArea(), 60000);
    for (int i = 0; i < 3; ++i)
        window.AddFile(home.Path("home") + QString("/f%1.xls").arg(i));
    const TFileList* done = FileAt(window, 0);
    const TFileList* loaded = FileAt(window, 1);
    const TFileList* loading = FileAt(window, 2);
    FINISH_READING(window, held, 0);
    FINISH_READING(window, held, 1);
    // done is marked looked up, so the query must pass over it.
    TFileListProbe::SetState(done, TFileState::LookedUp);

    Button(window, "btnsearch")->click();
    QVERIFY(!jobs.Busy(done));
    QCOMPARE(jobs.WorkOn(loaded), TJobController::TWork::Lookup);
    QCOMPARE(jobs.WorkOn(loading), TJobController::TWork::Reading);
    // The still-reading file gets its lookup queued; it does not start while the reading runs.
    QVERIFY(jobs.LookupWaits(loading));
    QVERIFY(loading->State() == TFileState::Reading);

    // The file still being read is looked up as soon as its reading ends, and "查询完毕" comes once,
    // after the last lookup.
    held.LetRead(loading->FilePath());
    QTRY_VERIFY(loading->State() == TFileState::LookedUp);
    QTRY_VERIFY(loaded->State() == TFileState::LookedUp);
    QTRY_COMPARE(boxes.Texts(), QStringList{"查询完毕"});
    // The file looked up after its reading resolved 2 rows. done was skipped, so it resolved 0.
    QCOMPARE(loading->Data().iResolvedRows, 2);
    QCOMPARE(done->Data().iResolvedRows, 0);
    // Green entry text marks a looked-up file.
    QCOMPARE(EntryColour(window, 2), QColor(0, 128, 0));

    // Everything looked up: nothing starts, nothing is said.
    Button(window, "btnsearch")->click();
    for (const TFileList* record : {done, loaded, loading})
        QVERIFY(!jobs.Busy(record));
    // The short wait lets any late box arrive before the count.
    QTest::qWait(50);
    QCOMPARE(boxes.boxes.size(), 1);
}

void TestMainWindow::completionMessages_data()
{
    QTest::addColumn<QString>("work");
    QTest::addColumn<int>("removed"); // -1: no duplicate table
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<QString>("message");
    QTest::newRow("filter") << "filter" << 3 << true << "已过滤重复号码[3]个";
    QTest::newRow("filter found none") << "filter" << 0 << true << "已过滤重复号码[0]个";
    // Without a duplicate table a finished filter says nothing.
    QTest::newRow("filter without table") << "filter" << -1 << true << "";
    QTest::newRow("export") << "export" << -1 << true << "导出完成！";
    QTest::newRow("export failed") << "export" << -1 << false << "导出失败：磁盘已满";
    // Failure messages name the file in brackets and give the reason passed with the signal.
    QTest::newRow("filter failed") << "filter" << 2 << false << "文件[f.xls]过滤重复号码失败：磁盘已满";
    QTest::newRow("lookup") << "lookup" << -1 << true << "查询完毕";
    QTest::newRow("lookup failed") << "lookup" << -1 << false << "文件[f.xls]查询失败：磁盘已满";
}

void TestMainWindow::completionMessages()
{
    QFETCH(QString, work);
    QFETCH(int, removed);
    QFETCH(bool, succeeded);
    QFETCH(QString, message);
    PrivateHome home;
    BoxRecorder boxes;
    Tfmmain window;
    HeldReadings held(window);
    window.AddFile(home.Path("home") + "/f.xls");
    const TFileList* record = FileAt(window, 0);
    FINISH_READING(window, held, 0);
    if (removed >= 0) {
        // The table gets `removed` distinct numbers, starting at 13800000000 and counting up, and
        // the message reports that count. For example, 3 gives 已过滤重复号码[3]个.
        TFileListProbe::Data(record).objFilter = std::make_unique<TCnHashTableSmall<TNoValue>>();
        for (int i = 0; i < removed; ++i)
            TFileListProbe::Data(record).objFilter->Add(QString::number(13800000000LL + i), nullptr);
    }
    // As the controller reports the end of the work.
    if (work == "filter")
        emit window.Jobs().FilterDone(record, succeeded, "磁盘已满");
    else if (work == "lookup")
        emit window.Jobs().LookupDone(record, succeeded, "磁盘已满");
    else
        emit window.Jobs().ExportDone(record, succeeded, "磁盘已满");
    QCOMPARE(boxes.Texts(), message.isEmpty() ? QStringList() : QStringList{message});
}

void TestMainWindow::removeFile_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("ok") << IDOK;
    QTest::newRow("cancel") << IDCANCEL;
}

void TestMainWindow::removeFile()
{
    QFETCH(int, answer);
    PrivateHome home;
    BoxRecorder boxes;
    boxes.answer = answer;
    Tfmmain window;
    HeldReadings held(window);
    window.AddFile(home.Path("home") + "/a.xls");
    window.AddFile(home.Path("home") + "/b.xls");
    FINISH_READING(window, held, 0);
    FINISH_READING(window, held, 1);
    const TFileList* other = FileAt(window, 0);
    // Clicking row 1 selects b.xls and shows it in the grid.
    ClickEntry(window, 1); // the grid shows b.xls

    Button(window, "SpeedButton5")->click();
    QCOMPARE(boxes.Texts(), QStringList{"确定要移除选定的文件吗?"});
    // OK removes the selected b.xls and leaves a.xls at row 0; Cancel keeps both. The list view
    // and the file list stay the same length either way.
    QCOMPARE(FileCount(window), answer == IDOK ? 1 : 2);
    QCOMPARE(EntryCount(window), FileCount(window));
    QCOMPARE(FileAt(window, 0), other);
    if (answer == IDOK) {
        // The removed file was the one shown, so the grid is empty.
        QVERIFY(!Grid(window)->Showing());
        QCOMPARE(Grid(window)->listdata->model()->rowCount(), 0);
    }
}

// The grid shows its own copy of the rows, so a worker holding the shown file stops no paging.
void TestMainWindow::pagingGoesOnDuringWork()
{
    PrivateHome home;
    BoxRecorder boxes;
    Tfmmain window;
    HeldReadings held(window);
    window.show();
    window.AddFile(home.Path("home") + "/a.xls");
    FINISH_READING(window, held, 0);
    const TFileList* record = FileAt(window, 0);
    // Marked looked up, so the export below is not refused as "not looked up".
    TFileListProbe::SetState(record, TFileState::LookedUp);
    TFileListProbe::Data(record).iMobCol = 2;
    SelectEntry(window, 0);
    // FileDialogAnswer answers the save dialog with out.xls.
    FileDialogAnswer answer(home.Path("home") + "/out.xls");
    Button(window, "ToolButton3")->click(); // an export now holds the shown file
    QCOMPARE(window.Jobs().WorkOn(record), TJobController::TWork::Export);
    QLabel* first = Grid(window)->lblfirst;
    // The first-page label is enabled by hand so the click reaches it. Paging must work while the
    // export holds the file: no box appears and the grid shows 2 rows.
    first->setEnabled(true);
    QTest::mouseClick(first, Qt::LeftButton);
    QVERIFY(boxes.boxes.isEmpty());
    QCOMPARE(Grid(window)->listdata->model()->rowCount(), 2);

    // LetWrite releases the held export, which fails with the engine's message and leaves the
    // file's rows as HeldReadings gave them.
    held.LetWrite();
    QTRY_VERIFY(!window.Jobs().Busy(record));
    QCOMPARE(boxes.Texts(), QStringList{"导出失败：this engine writes nothing"});
    QCOMPARE(record->SLData(), HeldReadings::Rows());
}

void TestMainWindow::progressMessages()
{
    PrivateHome home;
    Tfmmain window;
    QProgressBar* bar = Grid(window)->probar;
    QVERIFY(bar->isHidden());
    // Progress reaches the bar only through the event loop, so the checks wait with QTRY.
    const TProgressPoster progress = window.Jobs().Progress().Poster();
    progress.Begin(400);
    progress.At(200);
    QTRY_COMPARE(bar->value(), 200);
    QCOMPARE(bar->maximum(), 400);
    QVERIFY(!bar->isHidden());
    progress.End(400);
    QTRY_VERIFY(bar->isHidden());
    // End hides the bar and leaves its last value, 200, as it was.
    QCOMPARE(bar->value(), 200);
}

void TestMainWindow::shutdownStopsWorkersFirst()
{
    PrivateHome home;
    BoxRecorder boxes;
    auto window = std::make_unique<Tfmmain>();
    HeldReadings held(*window);
    window->AddFile(home.Path("home") + "/a.xls");
    const TFileList* record = FileAt(*window, 0);
    QString seenByHandler;
    auto* worker = new TWaitingWorker;
    // The done handler reads the record's name, so it must run before the window frees the record.
    worker->SetOnDone([&](TWorkerThread*) { seenByHandler = record->FileName(); });
    worker->Start();
    // The reading never gets through and the segment table may still be loading: both are stopped
    // and finished before the window frees the record, the table and the store.
    window.reset();
    QCOMPARE(seenByHandler, QString("a.xls"));
    // No worker is running once the window is gone, this one included.
    QCOMPARE(TWorkerThread::RunningCount(), 0);
    QVERIFY(boxes.boxes.isEmpty());
}

void TestMainWindow::segmentStoreTrouble_data()
{
    // "missing" leaves no store at all; "empty file" writes an empty hddata.db.
    QTest::addColumn<QString>("store"); // "missing" or "empty file"
    QTest::addColumn<QString>("told");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("tableLoadedLater");
    QTest::newRow("missing") << "missing"
                             << "无法打开数据库"
                             << "" << false;
    QTest::newRow("not a segment store") << "empty file"
                                         << "号码段数据载入失败"
                                         << "中没有号码段表：它是空的或不是号码段数据库" << true;
}

void TestMainWindow::segmentStoreTrouble()
{
    QFETCH(QString, store);
    QFETCH(QString, told);
    QFETCH(QString, reason);
    QFETCH(bool, tableLoadedLater);
    PrivateHome home;
    // Removing app/Data leaves no store. The empty-file row then writes an empty hddata.db at that
    // place.
    QFile::remove(home.Path("app") + "/Data");
    if (store == "empty file")
        PrivateHome::WriteText(home.Path("app") + "/Data/hddata.db", "");
    BoxRecorder boxes;
    Tfmmain window;
    QTest::qWait(200);
    // Exactly one box tells of the trouble, names the store's path, and is recorded with kind 3.
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QVERIFY2(boxes.boxes[0].text.contains(told), qPrintable(boxes.boxes[0].text));
    QVERIFY2(boxes.boxes[0].text.contains(reason), qPrintable(boxes.boxes[0].text)); // in words, in Chinese
    QVERIFY2(boxes.boxes[0].text.contains(home.Path("app") + "/Data/hddata.db"),
             qPrintable(boxes.boxes[0].text));
    QCOMPARE(boxes.boxes[0].kind, 3);
    // An empty store still ends with the table flag set and drops accepted; a missing store ends
    // with neither.
    QCOMPARE(window.Jobs().bModArea(), tableLoadedLater);
    // A store that cannot be opened skips the rest of the start-up, as any failed step does.
    QCOMPARE(window.acceptDrops(), tableLoadedLater);
    if (!tableLoadedLater) {
        Button(window, "btnsearch")->click();
        // With the table never loaded, a query gets the not-loaded refusal.
        QCOMPARE(boxes.Texts().last(), QString("数据还没有载入完成，请稍后..."));
    }
}

// QTEST_MAIN creates the application object the window needs and runs every slot.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

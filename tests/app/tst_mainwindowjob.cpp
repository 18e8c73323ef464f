// The whole job in the real window with the real workers, the real segment store and workbooks made at
// test time: add, read, look up, filter, export, read the exported copy back.

#include "BoxRecorder.h"
#include "FileDialogAnswer.h"
#include "PrivateHome.h"
#include "WindowParts.h"
#include "sheets/WorkbookFixture.h"

#include "app/TSummaryDialog.h"
#include "engine/NumberRules.h"
#include "engine/TRowResults.h"
#include "summary/TSummaryChart.h"

#include <QDir>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

using WorkbookFixture::Sheet;

namespace {

// The refusal any command that needs the segment table gives before the table has loaded.
const QString kNotLoaded = "数据还没有载入完成，请稍后...";

// Drops local files on the window as a file manager does.
void Drop(Tfmmain& window, const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    QMimeData mime;
    mime.setUrls(urls);
    // The drop goes where the drag entered.
    QDragEnterEvent enter(QPoint(500, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once, so the window accepts the drag before the drop event is handled,
    // and both are done when Drop returns.
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(500, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
}

// Clicks the file's entry in the file list.
void ClickFile(Tfmmain& window, int row)
{
    QTreeView* list = ListFile(window);
    const QModelIndex entry = Entry(window, row);
    // Scrolling first puts the entry's rectangle inside the viewport, so the click at its centre
    // hits it.
    list->scrollTo(entry);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(entry).center());
}

// What the lookup adds for a number: province, city, carrier, card type, from the loaded table.
QString ResultsFor(const Tfmmain& window, const QString& number)
{
    // The first seven digits are the segment key, for example 13800138000 gives 1380013. An
    // unknown key yields a text that cannot match any expected result.
    const TAreaInfo* area = window.Jobs().Segments()->GetValues(number.left(7));
    if (!area)
        return "no segment " + number.left(7);
    return QStringList{area->proi, area->city, NumberRules::CarrierOf(number, area->card), area->card}.join(
        '\t');
}

QString Fixtures()
{
    // VORKA_SOURCE_DIR is fixed when the tests are built.
    return QStringLiteral(VORKA_SOURCE_DIR "/tests/sheets/fixtures");
}

} // namespace

class TestMainWindowJob : public QObject {
    Q_OBJECT
private slots:
    void wholeJob();
    void sameNameFromTwoFolders();
    void unreadableWorkbookIsTold_data();
    void unreadableWorkbookIsTold();
};

void TestMainWindowJob::wholeJob()
{
    // Store::Real uses the real segment store rather than an empty one.
    PrivateHome home(PrivateHome::Store::Real);
    BoxRecorder boxes;
    const QString dir = home.Path("home");
    const QString a = dir + "/a.xlsx", b = dir + "/b.xls";
    QString error;
    // Numbers are doubles, as spreadsheet cells hold them, except 孙八's, which is text. 13800138000
    // and 13912345678 each appear twice, so the filter later removes 2 rows. Two rows have no
    // number.
    QVERIFY2(WorkbookFixture::Write(a,
                                    {Sheet{"名单",
                                           {{"姓名", "手机号码", "备注"},
                                            {"张三", 13800138000.0, "老客户"},
                                            {"李四", 13912345678.0, QVariant()},
                                            {"王五", 13800138000.0, "重复"},
                                            {"赵六", 18612345678.0, QVariant()},
                                            {"钱七", QVariant(), "没有号码"},
                                            {"孙八", "13912345678", "重复"},
                                            {"周九", QVariant(), "没有号码"}}}},
                                    &error),
             qPrintable(error));
    QVERIFY2(WorkbookFixture::Write(b,
                                    {Sheet{"Sheet1",
                                           {{"号码", "姓名", "说明"},
                                            {15000000001.0, "甲", "第一行"},
                                            {13800138000.0, "乙", "第二行"},
                                            {18612345678.0, "丙", "第三行"}}}},
                                    &error),
             qPrintable(error));

    Tfmmain window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Before the segment table has loaded, the commands that need it refuse.
    Button(window, "btnsearch")->click();
    Button(window, "ToolButton4")->click();
    // Both commands are refused, one box each.
    QCOMPARE(boxes.Texts(), (QStringList{kNotLoaded, kNotLoaded}));
    boxes.boxes.clear();

    Drop(window, {a, b});
    QCOMPARE(FileCount(window), 2);
    QVERIFY(!Banner(window)->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(FileAt(window, 0)->State() == TFileState::Read &&
                                 FileAt(window, 1)->State() == TFileState::Read,
                             30000);
    QVERIFY(Banner(window)->isHidden());
    // The sizes count the header row: 7 data rows plus one, and 3 plus one.
    QCOMPARE(FileAt(window, 0)->SLData().size(), 8);
    QCOMPARE(FileAt(window, 1)->SLData().size(), 4);

    Button(window, "ToolButton3")->click();
    // With nothing selected the export is refused.
    QCOMPARE(boxes.Texts(), QStringList{"请先选择一个要导出的文件！"});
    boxes.boxes.clear();

    QTRY_VERIFY_WITH_TIMEOUT(window.Jobs().bModArea(), 60000);
    QVERIFY(boxes.boxes.isEmpty());
    Button(window, "btnsearch")->click();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.Texts(), QStringList{"查询完毕"}, 30000);
    for (int row = 0; row < 2; ++row) {
        QVERIFY(FileAt(window, row)->State() == TFileState::LookedUp);
        QCOMPARE(EntryColour(window, row), QColor(0, 128, 0));
    }
    QVERIFY(Grid(window)->probar->isHidden());
    // The segment of 13800138000 gives Beijing, Beijing, carrier 移动, card 中国移动.
    QCOMPARE(ResultsFor(window, "13800138000"), QString("北京\t北京\t移动\t中国移动"));

    ClickFile(window, 0);
    QCOMPARE(window.SelectedFile(), FileAt(window, 0));
    QVERIFY(Grid(window)->Showing() && Grid(window)->Rows().isSharedWith(FileAt(window, 0)->SLData()));
    Button(window, "ToolButton4")->click();
    // The box at index 1 is the filter's, since index 0 holds 查询完毕. The count is 2, the repeats of
    // 13800138000 and 13912345678.
    QTRY_COMPARE(boxes.Texts().value(1), QString("已过滤重复号码[2]个"));
    // 8 stored rows less the 2 duplicates leaves 6.
    QCOMPARE(FileAt(window, 0)->SLData().size(), 6);
    // The rows without a number stay too, though they have fewer cells than the first data row.
    QCOMPARE(Grid(window)->listdata->model()->rowCount(), 5);

    // The proposed name is "归属地_" + the file name; an existing target is overwritten only when the
    // user agrees.
    const QString target = dir + "/out/归属地_a.xlsx";
    // An older file at the target makes the overwrite question appear, and the recorder's answer
    // lets the export overwrite it.
    PrivateHome::WriteText(target, "an older file");
    FileDialogAnswer answer(target);
    Button(window, "ToolButton3")->click();
    // proposed holds the path the save dialog was opened with.
    QCOMPARE(QFileInfo(*answer.proposed).fileName(), QString("归属地_a.xlsx"));
    // mid(2) skips the two boxes already recorded.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.Texts().mid(2), (QStringList{"文件已存在，是否覆盖?", "导出完成！"}),
                              30000);
    QVERIFY(Grid(window)->probar->isHidden());
    QVERIFY(!window.Jobs().Busy(FileAt(window, 0)));

    const QJsonArray book = WorkbookFixture::Dump(target);
    QVERIFY2(!book.isEmpty(), "the exported workbook cannot be read");
    // The duplicates are gone, looked-up rows gain the four result columns, and the rows without a
    // number keep only their own cells.
    const QStringList expected{
        "姓名\t手机号码\t备注",
        "张三\t13800138000\t老客户\t" + ResultsFor(window, "13800138000"),
        "李四\t13912345678\t\t" + ResultsFor(window, "13912345678"),
        "赵六\t18612345678\t\t" + ResultsFor(window, "18612345678"),
        "钱七\t\t没有号码",
        "周九\t\t没有号码",
    };
    QCOMPARE(WorkbookFixture::Texts(book, 1), expected);

    // The summary of the selected file counts the rows as they stand after the filter, and saves its
    // picture with those counts.
    boxes.boxes.clear();
    Button(window, "toolsummary")->click();
    QVERIFY(boxes.boxes.isEmpty());
    auto* summary = window.findChild<TSummaryDialog*>("summary");
    QVERIFY(summary);
    QTRY_VERIFY(summary->isVisible());
    // 张三, 李四 and 赵六 are found, 0 are not found, and 2 were duplicates. Of those three, 138 and 139
    // give 移动 and 186 gives 联通.
    QCOMPARE(summary->Chart->OutcomeBars(),
             (TSummaryChart::TBars{{"已查到", 3}, {"未查到", 0}, {"重复号码", 2}}));
    QCOMPARE(summary->Chart->CarrierBars(), (TSummaryChart::TBars{{"移动", 2}, {"联通", 1}}));
    const QString picture = dir + "/out/汇总.png";
    {
        // The inner scope ends this answer right after the save, so it catches only this dialog.
        FileDialogAnswer saveAs(picture);
        summary->btnsave->click();
    }
    QCOMPARE(QImage(picture).text("duplicates"), QString("2"));
    // rows is 7, the data rows of a.xlsx before the filter: 3 found, 2 duplicates and 2 without a
    // number.
    QCOMPARE(QImage(picture).text("rows"), QString("7"));
    summary->close();
    // Once closed, the dialog no longer appears among the window's children.
    QTRY_VERIFY(!window.findChild<TSummaryDialog*>("summary"));

    // Removing the file the grid shows empties the grid.
    ClickFile(window, 1);
    QVERIFY(Grid(window)->Showing() && Grid(window)->Rows().isSharedWith(FileAt(window, 1)->SLData()));
    Button(window, "SpeedButton5")->click();
    QCOMPARE(boxes.Texts().last(), QString("确定要移除选定的文件吗?"));
    QCOMPARE(FileCount(window), 1);
    // The removed file was the one shown, so the grid empties.
    QVERIFY(!Grid(window)->Showing());
    QCOMPARE(Grid(window)->listdata->model()->rowCount(), 0);
}

void TestMainWindowJob::sameNameFromTwoFolders()
{
    PrivateHome home(PrivateHome::Store::Real);
    BoxRecorder boxes;
    const QString first = home.Path("home") + "/one/same.xlsx";
    const QString second = home.Path("home") + "/two/same.xlsx";
    QDir().mkpath(home.Path("home") + "/one");
    QDir().mkpath(home.Path("home") + "/two");
    QVERIFY(WorkbookFixture::Write(first, {Sheet{"S", {{"姓名", "手机"}, {"甲", 13800138000.0}}}}));
    QVERIFY(WorkbookFixture::Write(
        second, {Sheet{"S", {{"姓名", "手机"}, {"乙", 15000000001.0}, {"丙", 18612345678.0}}}}));

    Tfmmain window;
    window.show();
    FileDialogAnswer answer(first);
    // The first file comes through the open dialog, answered with first, and the second by a drop.
    // Both are named same.xlsx.
    Button(window, "ToolButton2")->click();
    Drop(window, {second});
    QCOMPARE(FileCount(window), 2);
    QTRY_VERIFY_WITH_TIMEOUT(FileAt(window, 0)->State() == TFileState::Read &&
                                 FileAt(window, 1)->State() == TFileState::Read,
                             30000);
    // Each reading filled its own file.
    QCOMPARE(FileAt(window, 0)->SLData().size(), 2);
    QCOMPARE(FileAt(window, 1)->SLData().size(), 3);

    QTRY_VERIFY_WITH_TIMEOUT(window.Jobs().bModArea(), 60000);
    Button(window, "btnsearch")->click();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.Texts(), QStringList{"查询完毕"}, 30000);
    // Each file resolved as many rows as it has numbers.
    QCOMPARE(FileAt(window, 0)->Data().iResolvedRows, 1);
    QCOMPARE(FileAt(window, 1)->Data().iResolvedRows, 2);
    // Each file shows its own results.
    const auto shown = [&window](int file, int row) {
        // TRowResults builds a row's shown text from the file's data and the segment table. Row 0
        // is the header.
        return TRowResults(FileAt(window, file)->Data(), window.Jobs().Segments())
            .Row(FileAt(window, file)->SLData()[row]);
    };
    QVERIFY(shown(0, 1).endsWith(ResultsFor(window, "13800138000")));
    QVERIFY(shown(1, 2).endsWith(ResultsFor(window, "18612345678")));

    // The save dialog is kept between exports; each proposes its own file's folder and name.
    for (int file = 0; file < 2; ++file) {
        ClickFile(window, file);
        const QString source = file == 0 ? first : second;
        const QString target = home.Path("home") + QString("/copy-%1.xlsx").arg(file);
        FileDialogAnswer answer(target);
        Button(window, "ToolButton3")->click();
        // Each export proposes 归属地_same.xlsx in the folder of its own source, not the folder of
        // the previous export.
        QCOMPARE(*answer.proposed, QFileInfo(source).absolutePath() + "/归属地_same.xlsx");
        // The completion count grows by one with each export.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.Texts().count("导出完成！"), file + 1, 30000);
        QTRY_VERIFY(!window.Jobs().Busy(FileAt(window, file)));
        // The exported copies hold 2 and 3 rows, the header included.
        QCOMPARE(WorkbookFixture::Texts(WorkbookFixture::Dump(target), 1).size(), file == 0 ? 2 : 3);
    }
}

void TestMainWindowJob::unreadableWorkbookIsTold_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("make"); // how the file is made
    // why is the reason expected after 读取失败： in the box.
    QTest::addColumn<QString>("why");
    QTest::newRow("text named .xlsx") << "notes.xlsx"
                                      << "text"
                                      << "notes.xlsx 已损坏或不是工作簿";
    QTest::newRow("cut short") << "cut.xlsx"
                               << "cut"
                               << "cut.xlsx 已损坏或不是工作簿";
    QTest::newRow("password") << "locked.xlsx"
                              << "encrypted"
                              << "locked.xlsx 设有密码保护";
}

void TestMainWindowJob::unreadableWorkbookIsTold()
{
    QFETCH(QString, name);
    QFETCH(QString, make);
    QFETCH(QString, why);
    PrivateHome home(PrivateHome::Store::Real);
    BoxRecorder boxes;
    const QString bad = home.Path("home") + "/" + name;
    const QString good = home.Path("home") + "/good.xlsx";
    QVERIFY(WorkbookFixture::Write(good, {Sheet{"S", {{"姓名", "手机"}, {"甲", 13800138000.0}}}}));
    if (make == "text") {
        // Comma-separated text under an .xlsx name.
        PrivateHome::WriteText(bad, "姓名,手机\n甲,13800138000\n");
    } else if (make == "cut") {
        QVERIFY(QFile::copy(good, bad));
        QFile file(bad);
        // Halving the good workbook's size cuts it short.
        QVERIFY(file.resize(file.size() / 2));
    } else {
        const QString code = "import sys; sys.path.insert(0, sys.argv[1]); import make_fixtures; "
                             "make_fixtures.make_encrypted(sys.argv[2])";
        // The password-protected workbook comes from the fixtures' Python helper, which must exit
        // with 0.
        QCOMPARE(QProcess::execute("/usr/bin/python3", {"-c", code, Fixtures(), bad}), 0);
    }

    Tfmmain window;
    Drop(window, {bad, good});
    // A failed file still reaches Read, so both files end their reading.
    QTRY_VERIFY_WITH_TIMEOUT(FileAt(window, 0)->State() == TFileState::Read &&
                                 FileAt(window, 1)->State() == TFileState::Read,
                             30000);
    // Exactly one box tells of the failure, naming the file and the reason.
    QTRY_COMPARE(boxes.Texts(), QStringList{"文件[" + name + "]读取失败：" + why});
    QVERIFY(FileAt(window, 0)->SLData().isEmpty());
    // The good file is read in full, header included, despite the failure beside it.
    QCOMPARE(FileAt(window, 1)->SLData().size(), 2);
    QVERIFY(Banner(window)->isHidden());
}

QTEST_MAIN(TestMainWindowJob)
#include "tst_mainwindowjob.moc"

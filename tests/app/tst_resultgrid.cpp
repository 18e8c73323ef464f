/*
 * Tests TResultGrid, the paged view of tab-separated rows, by handing it row lists through
 * ShowPage and reading back what its tree view's model shows. The helpers turn the view into plain
 * values: captions from column 0, horizontal header texts, single cells, and the enabled state of
 * the four paging links in the order first, previous, next, last. Every slot builds its own grid.
 * The grid is checked at start, after paging by call or by click, with blank or short rows, and
 * with header names. Further cases cover lookup results written or kept aside, clearing, shading,
 * progress-bar placement, and drawing without Qt's global thread pool.
 */
#include "engine/WorkerRun.h"

#include "app/TResultGrid.h"
#include "engine/ResultColumn.h"
#include "engine/TFileList.h"
#include "engine/TRowResults.h"
#include "jobs/TSearchData.h"

#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QSemaphore>
#include <QThreadPool>
#include <QTreeView>
#include <QtTest>

namespace {

// Header "姓名<TAB>手机" and data rows "rN<TAB>number" whose caption tells the row index.
QStringList NumberedRows(int count)
{
    // The header is counted in `count`, so NumberedRows(120) gives the header plus r1 to r119.
    QStringList rows{"姓名\t手机"};
    // The number is 138 followed by i padded to eight digits, e.g. i = 1 gives 13800000001, the
    // value checked after the blank rows are dropped.
    for (int i = 1; i < count; ++i)
        rows.append(QStringLiteral("r%1\t138%2").arg(i).arg(i, 8, 10, QLatin1Char('0')));
    return rows;
}

// Reads the display text of a top-level cell; a missing or empty cell reads as an empty string.
QString Cell(const QTreeView* grid, int row, int column)
{
    return grid->model()->index(row, column).data().toString();
}

int RowCount(const QTreeView* grid)
{
    return grid->model()->rowCount();
}

// Column 0 holds the row caption, so this lists the shown rows in the order the model has them.
QStringList Captions(const QTreeView* grid)
{
    QStringList captions;
    for (int i = 0; i < RowCount(grid); ++i)
        captions.append(Cell(grid, i, 0));
    return captions;
}

// Reads the horizontal header texts, which the tests compare against the start columns or the
// names built from a list's header.
QStringList Columns(const QTreeView* grid)
{
    QStringList columns;
    for (int k = 0; k < grid->model()->columnCount(); ++k)
        columns.append(grid->model()->headerData(k, Qt::Horizontal).toString());
    return columns;
}

// The shown row whose caption is `caption`; -1 when none or several.
int RowOf(const QTreeView* grid, const QString& caption)
{
    const QStringList captions = Captions(grid);
    return captions.count(caption) == 1 ? int(captions.indexOf(caption)) : -1;
}

// The order matches the QList<bool> columns of the paging data: first, previous, next, last.
QList<bool> LinksEnabled(const TResultGrid& grid)
{
    return {grid.lblfirst->isEnabled(), grid.lblpre->isEnabled(), grid.lblnext->isEnabled(),
            grid.lbllast->isEnabled()};
}

} // namespace

class TestResultGrid : public QObject {
    Q_OBJECT
private slots:
    void startState();
    void paging_data();
    void paging();
    void linksMovePagesAndDisabledLinksDoNothing();
    void blankAndShortRowsKeepTheirPositions();
    void columnsFromHeader_data();
    void columnsFromHeader();
    void resultsStandUnderTheirNames_data();
    void resultsStandUnderTheirNames();
    void emptyListKeepsTheLabel();
    void clearBringsBackTheStartColumns();
    void alternateRowsAreShaded();
    void progressBarKeepsItsDistanceToTheRightEdge();
    void progressBarIsDrawnOnTheWindowsThreadAlone_data();
    void progressBarIsDrawnOnTheWindowsThreadAlone();
};

// A grid that has shown nothing has the three start columns at width 100, four disabled links and
// a hidden progress bar, all at fixed positions.
void TestResultGrid::startState()
{
    TResultGrid grid;
    QCOMPARE(Columns(grid.listdata), (QStringList{"号码", "省份", "城市"}));
    for (int k = 0; k < 3; ++k)
        QCOMPARE(grid.listdata->header()->sectionSize(k), 100);
    QCOMPARE(LinksEnabled(grid), (QList<bool>{false, false, false, false}));
    QCOMPARE(grid.lblfirst->pos(), QPoint(11, 6));
    QCOMPARE(grid.lblpre->pos(), QPoint(43, 6));
    QCOMPARE(grid.lblnext->pos(), QPoint(86, 6));
    QCOMPARE(grid.lbllast->pos(), QPoint(130, 6));
    QCOMPARE(grid.lblsumpage->geometry().topLeft(), QPoint(175, 6));
    QCOMPARE(grid.lblsumpage->width(), 202);
    QVERIFY(grid.lblfirst->font().underline());
    QCOMPARE(grid.lblfirst->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(grid.probar->isHidden());
    QCOMPARE(grid.probar->size(), QSize(385, 17));
    QCOMPARE(grid.listdata->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(grid.listdata->editTriggers(), QAbstractItemView::NoEditTriggers);
}

void TestResultGrid::paging_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("firstShown");
    QTest::addColumn<QString>("lastShown");
    QTest::addColumn<QList<bool>>("links");
    // Each page covers 50 list entries and the header takes the first, so page 1 shows indices 1
    // to 49 and page 3 shows 100 to 119. The label counts all 120 entries, giving three pages.
    QTest::newRow("120 rows, page 1") << 120 << 1 << "页数 1/3 共120条记录"
                                      << "r1"
                                      << "r49" << QList<bool>{false, false, true, true};
    QTest::newRow("120 rows, page 2") << 120 << 2 << "页数 2/3 共120条记录"
                                      << "r50"
                                      << "r99" << QList<bool>{true, true, true, true};
    QTest::newRow("120 rows, page 3") << 120 << 3 << "页数 3/3 共120条记录"
                                      << "r100"
                                      << "r119" << QList<bool>{true, true, false, false};
    QTest::newRow("50 rows, one page") << 50 << 1 << "页数 1/1 共50条记录"
                                       << "r1"
                                       << "r49" << QList<bool>{false, false, false, false};
    // The last page of a million entries starts at index 999950 (19999 × 50), so the paging
    // arithmetic must not lose rows at that size.
    QTest::newRow("1000000 rows, page 20000") << 1000000 << 20000 << "页数 20000/20000 共1000000条记录"
                                              << "r999950"
                                              << "r999999" << QList<bool>{true, true, false, false};
}

void TestResultGrid::paging()
{
    QFETCH(int, rows);
    QFETCH(int, page);
    QFETCH(QString, label);
    QFETCH(QString, firstShown);
    QFETCH(QString, lastShown);
    QFETCH(QList<bool>, links);
    QStringList list = NumberedRows(rows);
    TResultGrid grid;
    // Page 1 is always shown first, so the other rows test moving from one page to another rather
    // than opening directly on a later page.
    grid.ShowPage(list, 1);
    if (page != 1)
        grid.ShowPage(list, page);
    QVERIFY(grid.Showing());
    QCOMPARE(grid.Rows(), list);
    QCOMPARE(grid.lblsumpage->text(), label);
    const QStringList shown = Captions(grid.listdata);
    QCOMPARE(shown.first(), firstShown);
    QCOMPARE(shown.last(), lastShown);
    // The shown count must equal the span of caption numbers, so no row is skipped or repeated;
    // e.g. page 3 gives 119 − 100 + 1 = 20.
    QCOMPARE(shown.size(), lastShown.mid(1).toInt() - firstShown.mid(1).toInt() + 1);
    QCOMPARE(LinksEnabled(grid), links);
}

void TestResultGrid::linksMovePagesAndDisabledLinksDoNothing()
{
    QStringList list = NumberedRows(120);
    TResultGrid grid;
    grid.resize(776, 400);
    // The grid must be on screen so the mouse clicks reach the labels; (2, 2) lies inside each
    // link.
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    grid.ShowPage(list, 1);
    const auto click = [](QLabel* link) { QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(2, 2)); };
    click(grid.lblpre); // disabled on page 1
    QCOMPARE(grid.iCurPage, 1);
    click(grid.lblnext);
    QCOMPARE(grid.iCurPage, 2);
    click(grid.lbllast);
    QCOMPARE(grid.iCurPage, 3);
    click(grid.lblnext); // disabled on the last page
    QCOMPARE(grid.iCurPage, 3);
    click(grid.lblpre);
    QCOMPARE(grid.iCurPage, 2);
    QCOMPARE(Captions(grid.listdata).first(), QStringLiteral("r50"));
    click(grid.lblfirst);
    QCOMPARE(grid.iCurPage, 1);
    QCOMPARE(grid.lblsumpage->text(), QStringLiteral("页数 1/3 共120条记录"));
}

void TestResultGrid::blankAndShortRowsKeepTheirPositions()
{
    QStringList list = NumberedRows(120);
    list[1] += "\t备注"; // the first data row's last filled cell is 2
    // Rows r3 (empty) and r4 (whitespace only) count as blank. Row r5 becomes a single short cell.
    list[3] = "";
    list[4] = " \t \r";
    list[5] = "短"; // fewer cells than the first data row: shown all the same
    TResultGrid grid;
    grid.ShowPage(list, 1);
    const QStringList shown = Captions(grid.listdata);
    // Page 1 still covers indices 1 to 49, and the two blank rows are dropped, leaving 49 − 2 =
    // 47.
    QCOMPARE(shown.size(), 47);
    QCOMPARE(shown.mid(0, 4), (QStringList{"r1", "r2", "短", "r6"}));
    QCOMPARE(shown.last(), QStringLiteral("r49")); // row 50 is not pulled forward
    QCOMPARE(Cell(grid.listdata, 0, 1), QStringLiteral("13800000001"));
}

void TestResultGrid::columnsFromHeader_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("firstRow");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QString>("newHeader");
    const QString results = "归属地省份\t归属地城市\t运营商\t卡类型";
    const QStringList resultColumns{"归属地省份", "归属地城市", "运营商", "卡类型"};
    // The names stand over the cells the lookup fills (after the first data row's last cell).
    QTest::newRow("two header cells, three filled cells")
        << "姓名\t手机"
        << "张三\t13800138000\t备注" << QStringList{"姓名", "手机", ""} + resultColumns
        << "姓名\t手机\t\t" + results;
    QTest::newRow("header already carries the results")
        << "姓名\t手机\t" + results << "张三\t13800138000\t广东\t广州\t移动\t全球通"
        << QStringList{"姓名", "手机"} + resultColumns << "姓名\t手机\t" + results;
    QTest::newRow("empty last header cell keeps its column")
        << "姓名\t手机\t\t"
        << "张三\t13800138000\t备注" << QStringList{"姓名", "手机", ""} + resultColumns
        << "姓名\t手机\t\t" + results;
    // The seven-cell header (two names, five empty cells) gets the four names in its first four
    // empty cells. One empty cell stays in the returned text, while the grid shows six columns.
    QTest::newRow("long header: its empty cells take the names")
        << "姓名\t手机\t\t\t\t\t\t"
        << "张三" << QStringList{"姓名", "手机"} + resultColumns << "姓名\t手机\t" + results + "\t";
}

void TestResultGrid::columnsFromHeader()
{
    QFETCH(QString, header);
    QFETCH(QString, firstRow);
    QFETCH(QStringList, columns);
    QFETCH(QString, newHeader);
    QStringList list{header, firstRow};
    TResultGrid grid;
    grid.ShowPage(list, 1);
    QCOMPARE(Columns(grid.listdata), columns);
    // The last shown column, a result name, gets the same width of 100 as the start columns.
    QCOMPARE(grid.listdata->header()->sectionSize(columns.size() - 1), 100);
    QCOMPARE(grid.ShownHeader(), newHeader);
    QCOMPARE(list[0], header); // shown, not written into the rows
    // A header that carries the names gets none added; the captions stay where they were.
    list[0] = newHeader;
    grid.ShowPage(list, 1);
    // Only the leading columns are compared, as a second showing may differ past them.
    QCOMPARE(Columns(grid.listdata).mid(0, columns.size()), columns);
}

void TestResultGrid::resultsStandUnderTheirNames_data()
{
    QTest::addColumn<QStringList>("rows");
    // Only 乙's number starts with the zone 1380013 held in the table; 甲's 199 number matches
    // nothing.
    QTest::addColumn<QString>("resolved"); // the name of the one data row whose segment is known
    // The province column sits right after the used cells, e.g. 3 with 姓名, 手机 and 备注.
    QTest::addColumn<int>("province");     // the column headed 归属地省份
    QTest::newRow("first data row unknown")
        << QStringList{"姓名\t手机", "甲\t19900000000", "乙\t13800138000"} << "乙" << 2;
    QTest::newRow("first data row unknown, header wider")
        << QStringList{"姓名\t手机\t备注", "甲\t19900000000", "乙\t13800138000\t老客户"} << "乙" << 3;
    // Empty cells past the last used column: the results take their places rather than go after them.
    QTest::newRow("row reaching past the results")
        << QStringList{"姓名\t手机\t备注", "甲\t19900000000", "乙\t13800138000\t老客户\t\t\t\t\t\t"} << "乙"
        << 3;
}

// As in the window: the rows are shown once read, then looked up and shown again. The resolved row's
// results stand under the four names, whichever row carries the last used column. Rows that carry
// their results and rows as read with the results asked as they are shown look the same.
void TestResultGrid::resultsStandUnderTheirNames()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, resolved);
    QFETCH(int, province);
    TAreaInfo guangzhou{"广州", "广东", "1380013", "全球通"};
    TSegmentTable segments;
    segments.Add(guangzhou.zone, &guangzhou);
    QList<QStringList> shownEachWay;
    // Each pass uses a fresh record and grid, so the pass that writes results into the rows cannot
    // affect the pass that keeps them aside.
    for (const bool keep : {true, false}) {
        TRecordData record;
        record.SLData = rows;
        // The last used column is fixed before the lookup and passed with each ShowPage, so both
        // showings place the results at the same position.
        record.iCol = ResultColumn::LastUsedColumn(record.SLData);
        TResultGrid grid;
        // The first showing, before any lookup, matches the window showing rows as soon as they
        // are read.
        grid.ShowPage(record.SLData, 1, record.iCol, TRowResults(record, &segments));
        RunWorker(record, [&](TProgressPoster progress, TRecordData data) {
            auto* lookup = new TSearchData(progress, std::move(data), &segments);
            lookup->SetKeepResults(keep);
            return lookup;
        });
        QCOMPARE(record.SLData == rows, !keep); // kept results are written into the rows
        grid.ShowPage(record.SLData, 1, record.iCol, TRowResults(record, &segments));

        QCOMPARE(Columns(grid.listdata).mid(province),
                 (QStringList{"归属地省份", "归属地城市", "运营商", "卡类型"}));
        const int found = RowOf(grid.listdata, resolved);
        QVERIFY(found >= 0);
        QStringList results;
        for (int k = province; k < province + 4; ++k)
            results.append(Cell(grid.listdata, found, k));
        QCOMPARE(results, (QStringList{"广东", "广州", "移动", "全球通"}));
        // The row whose number was not found stays, its result cells empty.
        QCOMPARE(RowCount(grid.listdata), rows.size() - 1);
        // The row whose number was not found is the other of the two names.
        const QString unresolved = resolved == "甲" ? "乙" : "甲";
        const int missed = RowOf(grid.listdata, unresolved);
        QVERIFY(missed >= 0);
        for (int k = province; k < province + 4; ++k)
            QCOMPARE(Cell(grid.listdata, missed, k), QString());
        // In the wider cases the resolved row's 备注 cell stays in column 2, ahead of the results.
        if (province == 3)
            QCOMPARE(Cell(grid.listdata, found, 2), QString("老客户"));

        // Headers and then every cell row by row, flattened so the two passes can be compared in
        // one step at the end.
        QStringList shown = Columns(grid.listdata);
        for (int i = 0; i < RowCount(grid.listdata); ++i) {
            for (int k = 0; k < grid.listdata->model()->columnCount(); ++k)
                shown.append(Cell(grid.listdata, i, k));
        }
        shownEachWay.append(shown);
    }
    QCOMPARE(shownEachWay[1], shownEachWay[0]);
}

void TestResultGrid::emptyListKeepsTheLabel()
{
    QStringList list = NumberedRows(120);
    QStringList empty;
    TResultGrid grid;
    grid.ShowPage(list, 1);
    // An empty list clears the shown rows and Rows(), but the label and links keep their state
    // from the 120-row list.
    grid.ShowPage(empty, 1);
    QCOMPARE(RowCount(grid.listdata), 0);
    QVERIFY(grid.Showing());
    QVERIFY(grid.Rows().isEmpty());
    QCOMPARE(grid.lblsumpage->text(), QStringLiteral("页数 1/3 共120条记录"));
    QCOMPARE(LinksEnabled(grid), (QList<bool>{false, false, true, true}));
}

void TestResultGrid::clearBringsBackTheStartColumns()
{
    QStringList list = NumberedRows(120);
    TResultGrid grid;
    grid.ShowPage(list, 2);
    grid.Clear();
    QVERIFY(!grid.Showing());
    QCOMPARE(RowCount(grid.listdata), 0);
    QCOMPARE(LinksEnabled(grid), (QList<bool>{false, false, false, false}));
    QVERIFY(grid.lblsumpage->text().isEmpty());
    QCOMPARE(Columns(grid.listdata), (QStringList{"号码", "省份", "城市"}));
    // With no list after Clear, a click on the first link shows no rows.
    grid.lblfirstClick(2); // no list: nothing to page through
    QCOMPARE(RowCount(grid.listdata), 0);
}

void TestResultGrid::alternateRowsAreShaded()
{
    QStringList list = NumberedRows(120);
    TResultGrid grid;
    // Page 2 is used so the shading is checked from the first shown row of a later page, not only
    // from index 1.
    grid.ShowPage(list, 2);
    for (int i = 0; i < 4; ++i) {
        // Even shown rows are light grey (239, 239, 239) and odd rows white, across every column.
        const QColor expected = i % 2 == 0 ? QColor(239, 239, 239) : QColor(Qt::white);
        for (int k = 0; k < grid.listdata->model()->columnCount(); ++k)
            QCOMPARE(grid.listdata->model()->index(i, k).data(Qt::BackgroundRole).value<QBrush>().color(),
                     expected);
    }
}

void TestResultGrid::progressBarKeepsItsDistanceToTheRightEdge()
{
    TResultGrid grid;
    grid.resize(776, 400);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    // At width 776 the bar starts at 392. After widening by 200 it moves by the same 200 to 592
    // and keeps its width of 385.
    QCOMPARE(grid.probar->x(), 392);
    grid.resize(976, 400);
    QTRY_COMPARE(grid.probar->x(), 592);
    QCOMPARE(grid.probar->width(), 385);
}

void TestResultGrid::progressBarIsDrawnOnTheWindowsThreadAlone_data()
{
    QTest::addColumn<int>("value");
    QTest::newRow("empty") << 0;
    QTest::newRow("under way") << 37;
    QTest::newRow("nearly done") << 99;
    QTest::newRow("done") << 100;
}

// The bar is drawn many times while a job runs. Drawing that handed part of its work to Qt's shared
// threads would wait on the window's thread until they get a core, which a busy machine gives late. The
// pool's only thread is held until the bar is drawn: a drawing that needs the pool ends only after that
// thread gave up waiting.
void TestResultGrid::progressBarIsDrawnOnTheWindowsThreadAlone()
{
    QFETCH(int, value);
    TResultGrid grid;
    grid.resize(776, 400);
    grid.probar->setMaximum(100);
    grid.probar->setValue(value);
    grid.probar->show();
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));

    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    // With one thread, the task below occupies the whole pool, so any drawing work sent to the
    // pool would be queued behind it.
    pool->setMaxThreadCount(1);
    QSemaphore holding, drawn;
    bool drawnFirst = false;
    // The task signals that it is running, then waits up to 20 seconds for the bar to be drawn.
    // drawnFirst is true only if the drawing finished without the pool.
    pool->start([&] {
        holding.release();
        drawnFirst = drawn.tryAcquire(1, 20000);
    });
    // Waiting here ensures the pool's one thread is taken before the bar is drawn.
    holding.acquire();
    const QPixmap picture = grid.probar->grab();
    drawn.release();
    pool->waitForDone();
    // The global pool is shared, so its thread count is restored for any later test in the
    // process.
    pool->setMaxThreadCount(threads);
    QVERIFY(!picture.isNull());
    QVERIFY(drawnFirst);
}

QTEST_MAIN(TestResultGrid)
#include "tst_resultgrid.moc"

/*
 * Checks TSummaryChart, which turns a TNumberTally into bar charts shown in QChartView children
 * and into a PNG picture that stores the counts as text entries. SomeTally gives a consistent
 * tally: 1150 resolved plus 50 unresolved make the 1200 numbers, 10 were removed as duplicates,
 * and the province and carrier counts each sum to 1150. The tests compare the bars the chart
 * reports with those it draws, read a saved picture back, and render an empty tally.
 */
#include "summary/TSummaryChart.h"

#include <QAbstractBarSeries>
#include <QBarSet>
#include <QChartView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

TNumberTally SomeTally()
{
    TNumberTally tally;
    tally.iRows = 1210;
    tally.iNumbers = 1200;
    tally.iNormalised = 37;
    tally.iResolved = 1150;
    tally.iUnresolved = 50;
    tally.iRemoved = 10;
    tally.Provinces = {{"广东", 700}, {"北京", 300}, {"上海", 150}};
    tally.Carriers = {{"移动", 600}, {"联通", 350}, {"电信", 150}, {"广电", 50}};
    return tally;
}

// The bars a chart view draws, in the order of its categories, largest first.
QList<qreal> Bars(const QChartView* view)
{
    // Only the first series and its first bar set are read, and a view without bars gives an empty
    // list.
    const auto* series = qobject_cast<const QAbstractBarSeries*>(view->chart()->series().value(0));
    if (!series || series->barSets().isEmpty())
        return {};
    QList<qreal> values;
    const QBarSet* set = series->barSets().first();
    for (int i = 0; i < set->count(); ++i)
        values << set->at(i);
    // Sorting lets the values be compared with the expected lists whatever order the chart draws
    // its categories in.
    std::sort(values.begin(), values.end(), std::greater<>());
    return values;
}

} // namespace

class TestSummaryChart : public QObject {
    Q_OBJECT
private slots:
    void barsHoldTheCounts();
    void pictureIsDrawnAndCarriesItsCounts();
    void emptyTallyStillDraws();
};

void TestSummaryChart::barsHoldTheCounts()
{
    const TSummaryChart chart(SomeTally(), "a.xlsx");
    QCOMPARE(chart.ProvinceBars(), (TSummaryChart::TBars{{"广东", 700}, {"北京", 300}, {"上海", 150}}));
    QCOMPARE(chart.CarrierBars(),
             (TSummaryChart::TBars{{"移动", 600}, {"联通", 350}, {"电信", 150}, {"广电", 50}}));
    // The outcome bars take resolved, unresolved and removed from the tally, in that order.
    QCOMPARE(chart.OutcomeBars(), (TSummaryChart::TBars{{"已查到", 1150}, {"未查到", 50}, {"重复号码", 10}}));
    // What the charts draw is what was counted.
    QList<QList<qreal>> drawn;
    for (const QChartView* view : chart.findChildren<QChartView*>())
        drawn << Bars(view);
    // Exactly three chart views are children of the widget, one for each bar list.
    QCOMPARE(drawn.size(), 3);
    QVERIFY(drawn.contains(QList<qreal>{700, 300, 150}));
    QVERIFY(drawn.contains(QList<qreal>{600, 350, 150, 50}));
    QVERIFY(drawn.contains(QList<qreal>{1150, 50, 10}));
}

// Rendered offscreen at 1280×800, saved as PNG and read back: the counts travel with it, and the bars are
// there in their colours.
void TestSummaryChart::pictureIsDrawnAndCarriesItsCounts()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("summary.png");
    QString error;
    QVERIFY2(TSummaryChart::SavePng(SomeTally(), "a.xlsx", path, error), qPrintable(error));
    const QImage picture(path);
    QCOMPARE(picture.size(), TSummaryChart::kPictureSize);
    QCOMPARE(picture.text("Title"), QStringLiteral("a.xlsx"));
    QCOMPARE(picture.text("numbers"), QStringLiteral("1200"));
    QCOMPARE(picture.text("normalised"), QStringLiteral("37"));
    QCOMPARE(picture.text("resolved"), QStringLiteral("1150"));
    QCOMPARE(picture.text("unresolved"), QStringLiteral("50"));
    QCOMPARE(picture.text("duplicates"), QStringLiteral("10"));
    QCOMPARE(picture.text("rows"), QStringLiteral("1210"));
    // Each chart's bar colour covers a good part of the picture: the province bars (blue) most.
    QHash<QRgb, int> colours;
    // Every second pixel in each direction is counted, a quarter of the picture, with alpha masked
    // off so only RGB is compared.
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            ++colours[picture.pixel(x, y) & 0xFFFFFF];
    QVERIFY2(colours.value(0x3A7CC4) > 5000, "province bars");
    QVERIFY2(colours.value(0x4CA65A) > 2000, "carrier bars");
    QVERIFY2(colours.value(0xE08A2E) > 1000, "outcome bars");

    // Saving into a folder that does not exist fails and leaves a message in error.
    QVERIFY(!TSummaryChart::SavePng(SomeTally(), "a.xlsx", dir.filePath("missing/summary.png"), error));
    QVERIFY(!error.isEmpty());
}

void TestSummaryChart::emptyTallyStillDraws()
{
    // An all-zero tally still renders a full-size picture, with its counts written as 0.
    const QImage picture = TSummaryChart::Picture(TNumberTally(), "empty.xlsx");
    QCOMPARE(picture.size(), TSummaryChart::kPictureSize);
    QCOMPARE(picture.text("resolved"), QStringLiteral("0"));
}

QTEST_MAIN(TestSummaryChart)
#include "tst_summarychart.moc"

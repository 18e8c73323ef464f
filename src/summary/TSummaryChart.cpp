/*
 * Builds the summary widget from a tally. Sorted turns the province and carrier counts into bars,
 * largest first. The constructor adds the outcome bars and lays out three BarChart views under a
 * heading and a line of counts. Picture renders that widget offscreen to an image, and SavePng
 * writes it through a QSaveFile. The bar lists the widget keeps are the ones the charts draw, so
 * the accessors return what the picture shows.
 */
#include "summary/TSummaryChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QImageWriter>
#include <QLabel>
#include <QSaveFile>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QColor kProvinceColour(0x3A, 0x7C, 0xC4);
const QColor kCarrierColour(0x4C, 0xA6, 0x5A);
const QColor kOutcomeColour(0xE0, 0x8A, 0x2E);

TSummaryChart::TBars Sorted(const QHash<QString, qint64>& counts)
{
    TSummaryChart::TBars bars;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        bars.append({it.key().isEmpty() ? QStringLiteral("（未知）") : it.key(), it.value()});
    // Counts sort descending, ties by name, so the order does not depend on QHash iteration: {b:3,
    // a:3, c:5} gives c, a, b.
    std::sort(bars.begin(), bars.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return bars;
}

QFont Sized(QFont font, int points, bool bold = false)
{
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

// One bar chart with the count at the end of each bar. Horizontal bars suit many long names: the
// largest then stands on top.
QChartView* BarChart(const QString& title, const TSummaryChart::TBars& bars, bool horizontal,
                     const QColor& colour, const QFont& font)
{
    // Ownership moves along the chain: the series takes the set, the chart takes the series and
    // axes, the view takes the chart, and the caller's layout takes the view.
    auto* set = new QBarSet(title);
    set->setColor(colour);
    set->setBorderColor(colour);
    set->setLabelColor(Qt::black);
    set->setLabelFont(Sized(font, 9));
    // With no bars the chart still gets one zero bar labelled （无）, so its category axis has
    // something to draw.
    QStringList names;
    qint64 largest = 0;
    // A horizontal chart draws its first category at the bottom.
    TSummaryChart::TBars shown = bars.isEmpty() ? TSummaryChart::TBars{{QStringLiteral("（无）"), 0}} : bars;
    if (horizontal)
        std::reverse(shown.begin(), shown.end());
    // The names and the set's values share the order of `shown`, which is how each bar meets its
    // label; `largest` sets the scale.
    for (const auto& [name, count] : shown) {
        names << name;
        *set << qreal(count);
        largest = qMax(largest, count);
    }
    // Both series types derive from QAbstractBarSeries, so everything below is shared.
    QAbstractBarSeries* series = horizontal ? static_cast<QAbstractBarSeries*>(new QHorizontalBarSeries)
                                            : static_cast<QAbstractBarSeries*>(new QBarSeries);
    series->append(set);
    series->setBarWidth(0.7);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    series->setLabelsPrecision(15); // whole counts, never 1.2e+06

    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->addSeries(series);
    chart->setTitle(title);
    chart->setTitleFont(Sized(font, 12, true));
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 4, 12, 4));
    auto* categories = new QBarCategoryAxis;
    categories->append(names);
    categories->setLabelsFont(Sized(font, 9));
    categories->setTruncateLabels(false); // a province is read by its whole name
    auto* values = new QValueAxis;
    // Room past the longest bar for its count, and round steps on the scale.
    values->setRange(0, largest > 0 ? qreal(largest) * 1.15 : 1.0);
    // A largest count of 0 asks for 0 to 1, so the value axis never has an empty range.
    values->applyNiceNumbers();
    values->setLabelFormat(QStringLiteral("%.0f"));
    values->setLabelsFont(Sized(font, 8));
    // The categories sit on the side the bars grow from, left for horizontal and bottom for
    // vertical; the values take the other side.
    chart->addAxis(categories, horizontal ? Qt::AlignLeft : Qt::AlignBottom);
    chart->addAxis(values, horizontal ? Qt::AlignBottom : Qt::AlignLeft);
    series->attachAxis(categories);
    series->attachAxis(values);

    auto* view = new QChartView(chart);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFrameShape(QFrame::NoFrame);
    return view;
}

} // namespace

// The outcome bars keep this fixed order and are not sorted.
TSummaryChart::TSummaryChart(const TNumberTally& tally, const QString& title, QWidget* parent)
    : QWidget(parent), provinceBars_(Sorted(tally.Provinces)),
      carrierBars_(Sorted(tally.Carriers)), outcomeBars_{{QStringLiteral("已查到"), tally.iResolved},
                                                         {QStringLiteral("未查到"), tally.iUnresolved},
                                                         {QStringLiteral("重复号码"), tally.iRemoved}}
{
    // The white palette is set on the widget so that the picture does not take the application's
    // colours.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    setPalette(white);

    auto* heading = new QLabel(QStringLiteral("号码归属地汇总：%1").arg(title));
    heading->setFont(Sized(font(), 16, true));
    auto* counts =
        new QLabel(QStringLiteral("数据行 %1　　号码 %2（其中 %3 个按书写形式规范化）　　已查到 %4　　"
                                  "未查到 %5　　重复号码 %6")
                       .arg(tally.iRows)
                       .arg(tally.iNumbers)
                       .arg(tally.iNormalised)
                       .arg(tally.iResolved)
                       .arg(tally.iUnresolved)
                       .arg(tally.iRemoved));
    counts->setFont(Sized(font(), 11));

    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    right->addWidget(BarChart(QStringLiteral("运营商"), carrierBars_, false, kCarrierColour, font()), 1);
    right->addWidget(BarChart(QStringLiteral("查询结果"), outcomeBars_, false, kOutcomeColour, font()), 1);
    auto* body = new QHBoxLayout;
    body->setSpacing(6);
    // With stretches of 3 and 2, provinces take three fifths of the width; the two right charts
    // split the rest equally.
    body->addWidget(BarChart(QStringLiteral("省份"), provinceBars_, true, kProvinceColour, font()), 3);
    body->addLayout(right, 2);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->addWidget(heading);
    column->addWidget(counts);
    column->addLayout(body, 1);
}

QImage TSummaryChart::Picture(const TNumberTally& tally, const QString& title)
{
    TSummaryChart summary(tally, title);
    // Calling show() with WA_DontShowOnScreen lays the widget out at kPictureSize without a window
    // appearing.
    summary.setAttribute(Qt::WA_DontShowOnScreen);
    summary.resize(kPictureSize);
    summary.show();
    // The charts lay out their parts on posted requests.
    QCoreApplication::sendPostedEvents();
    QImage picture = summary.grab().toImage();
    summary.hide();
    // The PNG text fields carry the counts as decimal strings, each under its own key, beside the
    // title.
    picture.setText(QStringLiteral("Title"), title);
    const std::pair<const char*, qint64> fields[] = {
        {"rows", tally.iRows},         {"numbers", tally.iNumbers},       {"normalised", tally.iNormalised},
        {"resolved", tally.iResolved}, {"unresolved", tally.iUnresolved}, {"duplicates", tally.iRemoved},
    };
    for (const auto& [key, value] : fields)
        picture.setText(QLatin1String(key), QString::number(value));
    return picture;
}

bool TSummaryChart::SavePng(const TNumberTally& tally, const QString& title, const QString& path,
                            QString& error)
{
    // Written beside the target and renamed over it: a picture is there whole or not at all.
    QSaveFile file(path);
    // On every failure the function returns before commit, and QSaveFile then discards its
    // temporary file, so the target is untouched.
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    QImageWriter writer(&file, "png");
    // The picture is rendered only after the file opened, so a path that cannot be written costs
    // no drawing.
    if (!writer.write(Picture(tally, title))) {
        error = writer.errorString();
        return false;
    }
    // The commit is the rename over `path`; before it no reader sees a partial PNG.
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

#pragma once

#include "engine/TNumberTally.h"

#include <QImage>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QWidget>

// A picture of a lookup's outcome: the numbers per province and per carrier as bar charts, the resolved,
// unresolved and repeated numbers as a third, and the counts in words above them, all in Chinese. The
// window shows it in its summary dialog; vorka-batch saves it with --summary.
class TSummaryChart : public QWidget {
public:
    using TBars = QList<QPair<QString, qint64>>;

    // `title` names what is counted (a workbook, a run).
    TSummaryChart(const TNumberTally& tally, const QString& title, QWidget* parent = nullptr);

    // The picture at kPictureSize. The counts travel with it as the PNG's text fields rows, numbers,
    // normalised, resolved, unresolved and duplicates, so a program can read them back.
    static QImage Picture(const TNumberTally& tally, const QString& title);
    // Writes Picture as PNG; false with the image writer's reason in `error`.
    static bool SavePng(const TNumberTally& tally, const QString& title, const QString& path, QString& error);

    static constexpr QSize kPictureSize{1280, 800};

    // The bars as drawn, largest first.
    const TBars& ProvinceBars() const { return provinceBars_; }
    const TBars& CarrierBars() const { return carrierBars_; }
    const TBars& OutcomeBars() const { return outcomeBars_; } // 已查到, 未查到, 重复号码

private:
    TBars provinceBars_;
    TBars carrierBars_;
    TBars outcomeBars_;
};

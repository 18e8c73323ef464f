#pragma once

#include "engine/TNumberTally.h"

#include <QDialog>
#include <QString>

class QPushButton;
class TSummaryChart;

// The summary of one looked-up workbook: its charts (TSummaryChart) and a button that saves the picture
// as PNG.
class TSummaryDialog : public QDialog {
public:
    TSummaryDialog(const TNumberTally& tally, const QString& title, QWidget* parent = nullptr);

    // "保存图片": asks for a file and writes the picture there; tells in a box when it cannot.
    void SaveClick();

    TSummaryChart* Chart = nullptr;
    QPushButton* btnsave = nullptr;

private:
    TNumberTally tally_;
    QString title_;
};

/*
 * Shows the summary chart of one tally in a dialog and saves it as PNG on request. The dialog
 * keeps its own copies of the tally and title, so a save renders the picture again through
 * TSummaryChart::SavePng rather than copying the widget on screen.
 */
#include "app/TSummaryDialog.h"

#include "base/PubUnit.h"
#include "summary/TSummaryChart.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QVBoxLayout>

TSummaryDialog::TSummaryDialog(const TNumberTally& tally, const QString& title, QWidget* parent)
    : QDialog(parent), tally_(tally), title_(title)
{
    setWindowTitle(QStringLiteral("查询汇总"));
    Chart = new TSummaryChart(tally, title, this);
    auto* buttons = new QDialogButtonBox(this);
    btnsave = buttons->addButton(QStringLiteral("保存图片"), QDialogButtonBox::ActionRole);
    QPushButton* close = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    connect(btnsave, &QPushButton::clicked, this, &TSummaryDialog::SaveClick);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto* column = new QVBoxLayout(this);
    // Margins only on the right and bottom, 8 pixels each; the resize below adds the same 8 to the
    // picture's width.
    column->setContentsMargins(0, 0, 8, 8);
    column->addWidget(Chart, 1);
    column->addWidget(buttons);
    // The saved picture's size, so what is seen is what is saved; smaller screens get what fits.
    resize(TSummaryChart::kPictureSize + QSize(8, buttons->sizeHint().height() + 16));
}

void TSummaryDialog::SaveClick()
{
    QFileDialog dialog(this, QStringLiteral("保存图片"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("PNG图片 (*.png)"));
    dialog.setDefaultSuffix(QStringLiteral("png"));
    // Only the last extension of the title is dropped: "a.b.xlsx" proposes "汇总_a.b.png".
    dialog.selectFile(QStringLiteral("汇总_") + QFileInfo(title_).completeBaseName() +
                      QStringLiteral(".png"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString target = dialog.selectedFiles().first();
    QString error;
    // A failure is shown with the target in native separators and the reason SavePng gave; a
    // success is silent.
    if (!TSummaryChart::SavePng(tally_, title_, target, error))
        ShowMsg(QStringLiteral("保存图片失败：%1\n%2").arg(QDir::toNativeSeparators(target), error),
                QStringLiteral("提示"), 1);
}

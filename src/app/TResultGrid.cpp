#include "app/TResultGrid.h"

#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>
#include <QVBoxLayout>

TResultGrid::TResultGrid(QWidget* parent) : QWidget(parent)
{
    listdata = new QTreeWidget(this);
    listdata->setRootIsDecorated(false);
    listdata->setSelectionBehavior(QAbstractItemView::SelectRows);
    listdata->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listdata->setHeaderLabels({QStringLiteral("号码"), QStringLiteral("省份"), QStringLiteral("城市")});
    for (int i = 0; i < 3; ++i)
        listdata->setColumnWidth(i, 100);

    strip_ = new QWidget(this);
    strip_->setFixedHeight(29);
    auto link = [this](const QString& text, int x) {
        auto* label = new QLabel(text, strip_);
        label->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
        label->setCursor(Qt::PointingHandCursor);
        label->setEnabled(false);
        label->move(x, 6);
        return label;
    };
    lblfirst = link(QStringLiteral("首页"), 11);
    lblpre = link(QStringLiteral("上一页"), 43);
    lblnext = link(QStringLiteral("下一页"), 86);
    lbllast = link(QStringLiteral("尾页"), 130);
    lblsumpage = new QLabel(strip_);
    lblsumpage->setStyleSheet(QStringLiteral("color: blue;"));
    lblsumpage->setGeometry(175, 6, 202, 17);
    probar = new QProgressBar(strip_);
    probar->setGeometry(392, 6, 385, 17);
    probar->setTextVisible(false);
    probar->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(listdata, 1);
    layout->addWidget(strip_);
}

void TResultGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The progress bar keeps its distance to the right edge.
    probar->move(qMax(392, width() - 385 - 2), 6);
}

void TResultGrid::ShowPage(QStringList* rows, int page)
{
    SLData = rows;
    iCurPage = page;
    listdata->clear();
}

void TResultGrid::Clear()
{
    SLData = nullptr;
    listdata->clear();
}

void TResultGrid::lblfirstClick(int) {}

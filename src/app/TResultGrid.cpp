#include "app/TResultGrid.h"

#include "app/TResultRows.h"

#include "engine/NumberRules.h"
#include "engine/ResultColumn.h"
#include "engine/RowCells.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

constexpr int kStripHeight = 29;
constexpr int kColumnWidth = 100;
// The area is laid out for a width of 776; the progress bar keeps its distance to the right edge.
constexpr int kDesignWidth = 776;
constexpr QRect kProgressRect{392, 6, 385, 17};
const char* const kTagProperty = "pageTag";

const QStringList& ResultCaptions()
{
    static const QStringList captions{QStringLiteral("归属地省份"), QStringLiteral("归属地城市"),
                                      QStringLiteral("运营商"), QStringLiteral("卡类型")};
    return captions;
}

void MakeBlue(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, Qt::blue);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, Qt::blue);
    label->setPalette(palette);
}

} // namespace

TResultGrid::TResultGrid(QWidget* parent) : QWidget(parent)
{
    page_ = new TResultRows(this);
    listdata = new QTreeView(this);
    listdata->setModel(page_);
    listdata->setRootIsDecorated(false);
    listdata->setUniformRowHeights(true);
    listdata->setSelectionMode(QAbstractItemView::SingleSelection);
    listdata->setSelectionBehavior(QAbstractItemView::SelectRows);
    listdata->setAllColumnsShowFocus(true);
    listdata->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listdata->header()->setDefaultSectionSize(kColumnWidth);
    listdata->header()->setStretchLastSection(false);
    listdata->header()->setSectionsMovable(false);

    strip_ = new QWidget(this);
    strip_->setFixedHeight(kStripHeight);
    strip_->resize(kDesignWidth, kStripHeight);
    strip_->installEventFilter(this);
    lblfirst = MakeLink(QStringLiteral("首页"), 11, 0);
    lblpre = MakeLink(QStringLiteral("上一页"), 43, 1);
    lblnext = MakeLink(QStringLiteral("下一页"), 86, 2);
    lbllast = MakeLink(QStringLiteral("尾页"), 130, 3);
    lblsumpage = new QLabel(strip_);
    MakeBlue(lblsumpage);
    lblsumpage->setGeometry(175, 6, 202, lblsumpage->sizeHint().height());
    probar = new QProgressBar(strip_);
    probar->setTextVisible(false);
    // Plain filled rectangles: the style's own bar draws its shading as wide lines, which Qt's painting
    // hands in part to its shared threads and then waits for them on the window's thread; on a busy
    // machine that wait is as long as those threads wait for a core, dozens of times per job.
    probar->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid palette(mid); background: palette(base); }"
                       "QProgressBar::chunk { background: palette(highlight); }"));
    probar->setGeometry(kProgressRect);
    probar->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(listdata, 1);
    layout->addWidget(strip_);

    BuildColumns();
}

QLabel* TResultGrid::MakeLink(const QString& caption, int left, int tag)
{
    auto* link = new QLabel(caption, strip_);
    MakeBlue(link);
    QFont font = link->font();
    font.setUnderline(true);
    link->setFont(font);
    link->setCursor(Qt::PointingHandCursor);
    link->setProperty(kTagProperty, tag);
    link->adjustSize();
    link->move(left, 6);
    link->setEnabled(false);
    link->installEventFilter(this);
    return link;
}

bool TResultGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == strip_ && event->type() == QEvent::Resize) {
        probar->move(strip_->width() - (kDesignWidth - kProgressRect.left()), kProgressRect.top());
        return false;
    }
    auto* link = qobject_cast<QLabel*>(watched);
    if (link && link->property(kTagProperty).isValid() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A disabled link does not react.
        if (link->isEnabled() && mouse->button() == Qt::LeftButton &&
            link->rect().contains(mouse->position().toPoint()))
            lblfirstClick(link->property(kTagProperty).toInt());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TResultGrid::ShowPage(const QStringList& rows, int page, qint32 resultColumn, TRowResults results)
{
    rows_ = rows;
    showing_ = true;
    resultColumn_ = resultColumn;
    results_ = std::move(results);
    iCurPage = page;
    if (rows_.isEmpty()) {
        page_->SetRows({});
        return; // nothing to show; the label and links keep what they said
    }
    const qsizetype first = qMax<qsizetype>(qsizetype(kPageRows) * (page - 1), 0);
    const qsizetype last = qMin<qsizetype>(qsizetype(kPageRows) * page - 1, rows_.size() - 1);
    QList<QStringList> shown;
    QList<QStringView> cells;
    for (qsizetype i = qMax<qsizetype>(first, 1); i <= last; ++i) {
        if (RowCells::Trim(rows_.at(i)).isEmpty())
            continue;
        if (i == 1 && page == 1)
            BuildFromHeader();
        // Every row stands, also one whose number was not found and so has no result cells: the user
        // sees which numbers failed.
        const QString row = results_.Row(rows_.at(i));
        RowCells::Split(row, cells);
        shown.append(ShownCells(cells));
    }
    page_->SetRows(std::move(shown));
    UpdatePageInfo();
}

// Columns from the header row and the first data row. A header without the result names shows them at
// the result column, padded with empty cells so they stand over the values the lookup writes there; the
// rows themselves stay as they are.
void TResultGrid::BuildFromHeader()
{
    QList<QStringView> cells;
    const QString first = results_.Row(rows_.at(1));
    RowCells::Split(first, cells);
    idataCol = NumberRules::LastFilledCell(cells);
    // The reading found the last used column of all rows (the result column); rows that get their
    // results as they are shown reach four cells past it. No need to go through a million rows on the
    // window's thread to find either; only rows given without it are measured here.
    const qint32 lastUsed = resultColumn_ <= 0  ? ResultColumn::LastUsedColumn(rows_)
                            : results_.Active() ? resultColumn_ + 4
                                                : resultColumn_;
    header_ = rows_.at(0);
    RowCells::Split(header_, cells);
    resultLast_ = -1;
    for (int k = 0; k < cells.size() && resultLast_ < 0; ++k) {
        if (cells[k].contains(ResultCaptions().first()))
            resultLast_ = k;
    }
    if (resultLast_ < 0) {
        const int at = resultColumn_ > 0 ? resultColumn_ : lastUsed;
        while (cells.size() < at + 4)
            cells.append(QStringView());
        for (int k = 0; k < 4; ++k)
            cells[at + k] = ResultCaptions()[k];
        header_ = RowCells::Join(cells);
        resultLast_ = at;
    }
    // The names count as used cells of the header row.
    RowCells::Split(header_, cells);
    iCurCol = qMax(lastUsed, NumberRules::LastFilledCell(cells) + 1) - 1;
    BuildColumns();
    // The rows show their results under the names, also when the first data row found none.
    resultLast_ += 3;
}

void TResultGrid::BuildColumns()
{
    QStringList captions;
    if (!showing_ || rows_.isEmpty()) {
        captions = QStringList{QStringLiteral("号码"), QStringLiteral("省份"), QStringLiteral("城市")};
    } else {
        const QString& header = header_;
        QList<QStringView> cells;
        RowCells::Split(header, cells);
        // One column per content cell, an empty caption where the header has no text, so every
        // caption stands over its cells.
        for (int k = 0; k <= iCurCol; ++k)
            captions.append(k < cells.size() ? cells[k].toString() : QString());
        if (!header.contains(ResultCaptions().first()))
            captions += ResultCaptions();
    }
    page_->SetCaptions(captions);
    for (int k = 0; k < captions.size(); ++k)
        listdata->header()->resizeSection(k, kColumnWidth);
}

// One grid row: cell 0 as the caption, cells 1 to idataCol and those under the result names while the
// row has them.
QStringList TResultGrid::ShownCells(const QList<QStringView>& cells) const
{
    const int shown = int(qMin<qsizetype>(cells.size(), qsizetype(qMax(idataCol, resultLast_)) + 1));
    QStringList texts;
    texts.reserve(shown);
    for (int k = 0; k < shown; ++k)
        texts.append(cells[k].toString());
    return texts;
}

void TResultGrid::UpdatePageInfo()
{
    const qsizetype count = rows_.size();
    iSumPage = int(count / kPageRows + (count % kPageRows != 0 ? 1 : 0));
    SetLinksEnabled(iCurPage != 1, iCurPage != iSumPage);
    lblsumpage->setText(QStringLiteral("页数 %1/%2 共%3条记录").arg(iCurPage).arg(iSumPage).arg(count));
}

void TResultGrid::SetLinksEnabled(bool backward, bool forward)
{
    lblfirst->setEnabled(backward);
    lblpre->setEnabled(backward);
    lblnext->setEnabled(forward);
    lbllast->setEnabled(forward);
}

void TResultGrid::lblfirstClick(int tag)
{
    if (!showing_)
        return;
    switch (tag) {
    case 0:
        iCurPage = 1;
        break;
    case 1:
        iCurPage = qMax(iCurPage - 1, 1);
        break;
    case 2:
        iCurPage = qMin(iCurPage + 1, iSumPage);
        break;
    case 3:
        iCurPage = iSumPage;
        break;
    default:
        return;
    }
    ShowPage(rows_, iCurPage, resultColumn_, results_);
}

void TResultGrid::Clear()
{
    rows_ = QStringList();
    showing_ = false;
    resultColumn_ = 0;
    results_ = TRowResults();
    header_ = QString();
    iCurPage = 1;
    iSumPage = iCurCol = idataCol = 0;
    resultLast_ = -1;
    page_->SetRows({});
    SetLinksEnabled(false, false);
    lblsumpage->clear();
    BuildColumns();
}

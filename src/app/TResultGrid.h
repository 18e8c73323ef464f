#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QProgressBar;
class QTreeWidget;

// The right-hand area of the main window: the grid `listdata` and the bottom strip (height 29) with the
// paging links, the page label and the progress bar. Shows one file's rows, 50 row positions a page;
// the columns come from the header row and the first data row, with the four result columns added until
// the header row carries them.
class TResultGrid : public QWidget {
    Q_OBJECT
public:
    explicit TResultGrid(QWidget* parent = nullptr);
    void ShowPage(QStringList* rows, int page); // rows not owned (a record's SLData)
    void Clear(); // the shown file was removed: no rows, no items, SLData null, links disabled,
                  // label empty, design-time columns back
    void lblfirstClick(int tag); // 0 首页, 1 上一页, 2 下一页, 3 尾页
    void UpdatePageInfo();
    void BuildColumns();
    QStringList* SLData = nullptr;
    int iCurPage = 1, iSumPage = 0, iCurCol = 0, idataCol = 0;
    QTreeWidget* listdata; // report view: top-level items, caption + sub-items
    QLabel *lblfirst, *lblpre, *lblnext, *lbllast, *lblsumpage;
    QProgressBar* probar; // driven by the window; hidden at start

    static constexpr int kPageRows = 50;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* MakeLink(const QString& caption, int left, int tag);
    void BuildFromHeader();
    void AddItem(const QList<QStringView>& cells);
    void SetLinksEnabled(bool backward, bool forward);

    QWidget* strip_;
    int resultLast_ = -1; // the cell under the last result name; -1 before the header carries them
};

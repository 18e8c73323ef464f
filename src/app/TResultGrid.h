#pragma once

#include "engine/TRowResults.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QProgressBar;
class QTreeView;
class TResultRows;

// The right-hand area of the main window: the grid `listdata` and the bottom strip (height 29) with the
// paging links, the page label and the progress bar. Shows one file's rows, 50 row positions a page;
// the columns come from the header row and the first data row, with the four result columns added until
// the header row carries them.
class TResultGrid : public QWidget {
    Q_OBJECT
public:
    explicit TResultGrid(QWidget* parent = nullptr);
    // `resultColumn` is the 1-based column after which a record's results go (TRecordData::iCol); 0
    // takes the last used column of `rows`. `results` adds the results to the rows shown, where the rows
    // do not carry them.
    void ShowPage(const QStringList& rows, int page, qint32 resultColumn = 0, TRowResults results = {});
    void Clear(); // the shown file was removed: no rows, no items, links disabled, label empty,
                  // design-time columns back
    bool Showing() const { return showing_; }
    const QStringList& Rows() const { return rows_; }
    // The header row as shown: the rows' own, with the result names where it lacks them.
    const QString& ShownHeader() const { return header_; }
    void lblfirstClick(int tag); // 0 首页, 1 上一页, 2 下一页, 3 尾页
    void UpdatePageInfo();
    void BuildColumns();
    int iCurPage = 1, iSumPage = 0, iCurCol = 0, idataCol = 0;
    QTreeView* listdata; // report view over the page shown
    QLabel *lblfirst, *lblpre, *lblnext, *lbllast, *lblsumpage;
    QProgressBar* probar; // driven by the window; hidden at start

    static constexpr int kPageRows = 50;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* MakeLink(const QString& caption, int left, int tag);
    void BuildFromHeader();
    QStringList ShownCells(const QList<QStringView>& cells) const;
    void SetLinksEnabled(bool backward, bool forward);

    QWidget* strip_;
    TResultRows* page_; // what listdata shows
    QStringList rows_;
    bool showing_ = false;
    qint32 resultColumn_ = 0;
    TRowResults results_;
    QString header_;
    int resultLast_ = -1; // the cell under the last result name; -1 before the header carries them
};

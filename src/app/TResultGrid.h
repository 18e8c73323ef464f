#pragma once

// STAND-IN: a minimal result grid panel with the full grid's interface (layout, fields, progress bar).
// It is replaced whole by the real TResultGrid, which fills and pages the rows.

#include <QStringList>
#include <QWidget>

class QLabel;
class QProgressBar;
class QTreeWidget;

class TResultGrid : public QWidget {
    Q_OBJECT
public:
    explicit TResultGrid(QWidget* parent = nullptr);

    void ShowPage(QStringList* rows, int page);
    void Clear();
    void lblfirstClick(int tag);

    QStringList* SLData = nullptr;
    int iCurPage = 0, iSumPage = 0, iCurCol = 0, idataCol = 0;

    QTreeWidget* listdata = nullptr;
    QLabel *lblfirst = nullptr, *lblpre = nullptr, *lblnext = nullptr, *lbllast = nullptr,
           *lblsumpage = nullptr;
    QProgressBar* probar = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* strip_ = nullptr;
};

#pragma once

#include <QObject>

class QAction;
class QMenu;
class QToolButton;
class QWidget;

// The "推荐软件" menu of the main window: one item per companion program. Pointing at the button opens
// the menu below it; choosing an item brings the running companion forward, starts the installed one,
// or offers to install it.
class TCompanionMenu : public QObject {
    Q_OBJECT
public:
    // Fills `popsoft` and opens it when the pointer enters `toolsoft`; prompts are centred over `window`.
    TCompanionMenu(QToolButton* toolsoft, QMenu* popsoft, QWidget* window);

    void toolsoftMouseEnter();
    // Maps the item's tag (2, 1, 3, 4 in menu order) to the companion and runs it.
    void N1Click(QAction* Sender);
    void RunSoft(int index);

    QAction *N1 = nullptr, *N2 = nullptr, *N3 = nullptr, *N4 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* toolsoft_;
    QMenu* popsoft_;
    QWidget* window_;
    // The menu opens again only after the pointer has left the button: when the menu closes over the
    // button, the pointer "enters" it once more.
    bool armed_ = true;
};

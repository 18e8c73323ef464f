#pragma once

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;

// The program's icon in the desktop's tray with its menu: "显示界面", a separator, "退出". A double
// click on the icon asks for the window, as "显示界面" does.
class TTrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TTrayIcon(QObject* parent = nullptr);
    ~TTrayIcon() override;

    void SetHint(const QString& hint);
    void Show();
    void Hide();
    // Whether the desktop offers a tray; without one a hidden window could not be brought back.
    bool Available() const;
    // Tests pretend a tray is there (1) or not (0); -1 asks the desktop.
    void SetForceAvailable(int force) { forceAvailable_ = force; }

    QSystemTrayIcon* TrayIcon1 = nullptr;
    QMenu* poptray = nullptr;
    QAction* MenuItem1 = nullptr; // "显示界面"
    QAction* MenuItem3 = nullptr; // "退出"

signals:
    void ShowRequested();
    void ExitRequested();

private:
    int forceAvailable_ = -1;
};

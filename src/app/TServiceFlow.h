#pragma once

// The main window's side of the service site: at start-up the endpoint worker, then the configuration
// document (three attempts, 2 seconds apart, each bounded in time; after the third failure a message and
// the end of the process), and what the document asks for: the information text in the status bar, or
// the update window, the downloads and the hand-over to the updater. Only a document signed under the
// vendor key counts; any other is a failed attempt, with the reason in the log. A refused or failed
// update closes the update window and says why; the program goes on as it is. The document is read on the
// fetch worker's thread; every window effect is handed to the UI thread through this object's own message
// handle, so a reply that arrives after the window has gone does nothing.

#include "base/WindowMessages.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QTimer;
class QWidget;
class TAutoUpdate;
class TTrayIcon;
class Tfmupwin;

class TServiceFlow : public QObject {
    Q_OBJECT
public:
    // `window` owns the update window; `mainHandle` receives MSG_UPDATE; `statusPanel` shows the
    // information text; `tmrconfig` paces the attempts.
    TServiceFlow(QWidget* window, WindowHandle mainHandle, QLabel* statusPanel, TTrayIcon* tray,
                 QTimer* tmrconfig, const QString& version);
    ~TServiceFlow() override;

    // Starts the endpoint worker; its end requests the document.
    void Start();
    void HostChecked();
    void tmrconfigTimer();
    // MSG_UPDATE as the main window receives it.
    void UpdateMessage(qintptr wParam, qintptr lParam);
    // Writes uplog.txt: the program's file name and CR LF. Throws std::runtime_error when it cannot.
    void WriteUpLog();

    int Attempts() const;
    Tfmupwin* frmupwin = nullptr;
    std::unique_ptr<TAutoUpdate> objupdate;
    // Ends the process after the third failed attempt and at the hand-over; tests put their own here.
    std::function<void()> EndProcess;
    // The site asked (empty = the process's service base URL).
    QString sServiceUrl;
    // Vendor key for the document and the downloads (empty = built in).
    QString sPublicKeyHex;

private:
    struct TShared;
    void RequestDocument();
    qintptr Deliver(quint32 msg);
    void HandOver();
    void Refused();

    QPointer<QWidget> window_;
    WindowHandle mainHandle_;
    QPointer<QLabel> statusPanel_;
    QPointer<TTrayIcon> tray_;
    QTimer* tmrconfig_;
    std::shared_ptr<TShared> shared_;
};

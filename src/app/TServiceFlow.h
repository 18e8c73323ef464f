#pragma once

// The main window's side of the service site: at start-up the endpoint worker, then the configuration
// document (three attempts, 2 seconds apart, each bounded in time; after the third failure a message and
// the end of the process), and what the document asks for: the information text in the status bar, or
// the update window, the downloads and the hand-over to the updater. Only a document signed under the
// vendor key counts; any other is a failed attempt, with the reason in the log. A refused or failed
// update closes the update window and says why; the program goes on as it is. The document is read on the
// fetch worker's thread; every window effect is handed to this object's thread, and a reply that arrives
// after the object has gone does nothing. The window hears what it shows by the signals.

#include "base/TProgressSignals.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QTimer;
class QWidget;
class TAutoUpdate;
class Tfmupwin;

class TServiceFlow : public QObject {
    Q_OBJECT
public:
    // `window` owns the update window; `version` is the running program's. Its timer "tmrconfig" paces
    // the attempts.
    TServiceFlow(QWidget* window, const QString& version);
    ~TServiceFlow() override;

    // Starts the endpoint worker; its end requests the document.
    void Start();
    void HostChecked();
    void tmrconfigTimer();
    // Writes uplog.txt: the program's file name and CR LF. Throws std::runtime_error when it cannot.
    void WriteUpLog();

    int Attempts() const;
    Tfmupwin* frmupwin = nullptr;
    std::unique_ptr<TAutoUpdate> objupdate;
    // Ends the process after the third failed attempt and at the hand-over; tests put their own here.
    void SetEndProcess(std::function<void()> end) { endProcess_ = std::move(end); }
    // The site asked (empty = the process's service base URL).
    void SetServiceUrl(const QString& url) { serviceUrl_ = url; }
    // Vendor key for the document and the downloads (empty = built in).
    void SetPublicKeyHex(const QString& key) { publicKeyHex_ = key; }

signals:
    // The text for the status bar: what the program waits for, or the document's information.
    void StatusText(const QString& text);
    // The update window is shown; the downloads start.
    void UpdateShown();
    // The updater has started and the program ends next: the tray icon should go first.
    void HandingOver();

private:
    struct TShared;
    void RequestDocument();
    void ArmTimer();
    void GiveUp();
    void ForcedNotice();
    void ShowInfo();
    void ShowUpdateWindow();
    void StartUpdate();
    void HandOver();
    void Refused();
    void Refuse(const QString& reason);

    QPointer<QWidget> window_;
    QTimer* tmrconfig_;
    TProgressSignals download_; // the update window's bar follows the download
    std::shared_ptr<TShared> shared_;

    std::function<void()> endProcess_;
    QString serviceUrl_;
    QString publicKeyHex_;
};

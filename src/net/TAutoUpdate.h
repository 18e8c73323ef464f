#pragma once

// Drives the self-update: downloads the program package (kept packed as update.zip for the updater) and,
// when the document asks for it, the updater's package, then posts MSG_UPDATE (5, 0) so the window hands
// over. The program package is opened through the trusted path before the hand-over: its signed list
// must verify, and the program file it brings must carry in its own version note the version the list
// names, newer than the running program's; otherwise the updater would refuse it, restart this version,
// and the same package would be fetched again at every start. A package that is refused or not
// downloaded is removed and MSG_UPDATE carries the worker's outcome (0, or -1 for a refusal), with the
// reason in sError; the flow stops there for this run. The working updater is replaced only by a
// verified newer one, in one rename; without a working updater there is no hand-over.

#include "base/WindowMessages.h"
#include "net/TUpDateInfo.h"

#include <QPointer>
#include <QString>

#include <memory>

class TDownIdHttp;

class TAutoUpdate {
public:
    TAutoUpdate(WindowHandle PHandle, std::unique_ptr<TUpDateInfo> upInfo);
    // Asks a running download to stop; its completion no longer reaches this object.
    ~TAutoUpdate();
    TAutoUpdate(const TAutoUpdate&) = delete;
    TAutoUpdate& operator=(const TAutoUpdate&) = delete;

    void StartWork();

    const TUpDateInfo& Info() const { return *_upInfo; }
    // The folder the packages go to (default: the program folder), the program file the package must
    // bring (default: the running one's name) and the vendor key (default: built in).
    QString sAppDir;
    QString sProgram;
    QString sPublicKeyHex;
    // Why the update did not reach the hand-over (Chinese, for the window); empty until then.
    QString sError;

private:
    TDownIdHttp* StartDownload(const QString& url, const QString& file, quint32 crc);
    void PlayerDone(const TDownIdHttp* worker);
    bool PackageAcceptable();
    void UpdateDone(const TDownIdHttp* worker);
    void InstallUpdater();
    void HandOverOrRefuse();
    void Stop(qintptr outcome, const QString& reason);
    QString Path(const QString& file) const;

    WindowHandle PHandle_;
    std::unique_ptr<TUpDateInfo> _upInfo;
    QPointer<TDownIdHttp> objdown;
};

#pragma once

// Drives the self-update: downloads the program package (kept packed as update.zip for the updater) and,
// when the document asks for it, the updater's package, then ends telling the flow to hand over. The program
// package is opened through the trusted path before the hand-over: its signed list must verify, and the
// program file it brings must carry in its own version note the version the list names, newer than the
// running program's; otherwise the updater would refuse it, restart this version, and the same package would
// be fetched again at every start. A package that is refused or not downloaded is removed and the update ends
// without hand-over, with the reason in Error(); the flow stops there for this run. The working updater is
// replaced only by a verified newer one, in one rename; without a working updater there is no hand-over.

#include "base/TProgressSignals.h"
#include "net/TUpDateInfo.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class TDownIdHttp;

class TAutoUpdate {
public:
    // The downloads report their percentage through `download`.
    TAutoUpdate(TProgressPoster download, std::unique_ptr<TUpDateInfo> upInfo);
    // Asks a running download to stop; its completion no longer reaches this object.
    ~TAutoUpdate();
    TAutoUpdate(const TAutoUpdate&) = delete;
    TAutoUpdate& operator=(const TAutoUpdate&) = delete;

    // Called on this object's thread when the update has ended: `handOver` true when the updater may take
    // over, false when the update stopped (Error() says why). Set before StartWork().
    void SetOnEnd(std::function<void(bool handOver)> onEnd) { onEnd_ = std::move(onEnd); }
    void StartWork();

    const TUpDateInfo& Info() const { return *_upInfo; }
    // The vendor key (default: built in).
    void SetPublicKeyHex(const QString& key) { publicKeyHex_ = key; }
    // Why the update did not reach the hand-over (Chinese, for the window); empty until then.
    QString Error() const { return error_; }

private:
    TDownIdHttp* StartDownload(const QString& url, const QString& file, quint32 crc);
    void PlayerDone(const TDownIdHttp* worker);
    bool PackageAcceptable();
    void UpdateDone(const TDownIdHttp* worker);
    void InstallUpdater();
    void HandOverOrRefuse();
    // `outcome` is the download's state (0 not done, -1 refused); the reason tells it all.
    void Stop(qintptr outcome, const QString& reason);
    void Finish(bool handOver);
    QString Path(const QString& file) const;

    // The folder the packages go to (the program folder) and the program file the package must bring
    // (the running one's name).
    QString appDir_;
    QString program_;
    QString publicKeyHex_;
    QString error_;
    TProgressPoster download_;
    std::function<void(bool handOver)> onEnd_;
    std::unique_ptr<TUpDateInfo> _upInfo;
    QPointer<TDownIdHttp> objdown;
};

#pragma once

// Drives the self-update: downloads the program package (kept packed as update.zip for the updater) and,
// when the document asks for it, the updater's package (unpacked into the program folder), then posts
// MSG_UPDATE (5, 0) so the window hands over. A failed program download posts MSG_UPDATE with the
// worker's outcome (0 or -1) and the flow stops there; so does a package whose signed list does not
// verify or whose version is not newer than the running program (-1).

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
    // The folder the packages go to (default: the program folder) and the vendor key (default: built in).
    QString sAppDir;
    QString sPublicKeyHex;

private:
    TDownIdHttp* StartDownload(const QString& url, const QString& file, quint32 crc, qint8 unzip);
    void PlayerDone(const TDownIdHttp* worker);
    bool PackageAcceptable() const;
    void UpdateDone(const TDownIdHttp* worker);

    WindowHandle _PHandle;
    std::unique_ptr<TUpDateInfo> _upInfo;
    QPointer<TDownIdHttp> objdown;
};

#include "net/TAutoUpdate.h"

#include "base/PubUnit.h"
#include "net/TDownIdHttp.h"
#include "net/TPackageSignature.h"
#include "net/VersionCompare.h"

TAutoUpdate::TAutoUpdate(WindowHandle PHandle, std::unique_ptr<TUpDateInfo> upInfo)
    : sAppDir(GetAppPath()), _PHandle(PHandle), _upInfo(std::move(upInfo))
{
}

TAutoUpdate::~TAutoUpdate()
{
    if (objdown) {
        objdown->SetOnDone(nullptr);
        objdown->RequestStop();
    }
}

void TAutoUpdate::StartWork()
{
    if (!_upInfo->isplayer)
        return;
    StartDownload(_upInfo->PlayerUrl, QStringLiteral("update.zip"), _upInfo->Playercrc, 1)
        ->SetOnDone([this](TWorkerThread* worker) { PlayerDone(static_cast<TDownIdHttp*>(worker)); });
    objdown->Start();
}

TDownIdHttp* TAutoUpdate::StartDownload(const QString& url, const QString& file, quint32 crc, qint8 unzip)
{
    auto* worker = new TDownIdHttp(_PHandle, url, AddPathDelim(sAppDir) + file, false, MSG_UPDATE, crc, unzip,
                                   false, QString());
    worker->sPublicKeyHex = sPublicKeyHex;
    objdown = worker;
    return worker;
}

void TAutoUpdate::PlayerDone(const TDownIdHttp* worker)
{
    try {
        WriteLog(QStringLiteral("下载升级包：") +
                 (worker->iStat == 2 ? QStringLiteral("完成") : worker->sError));
    } catch (const std::exception&) {
    }
    if (worker->iStat != 2 || !PackageAcceptable()) {
        PostMessage(_PHandle, MSG_UPDATE, worker->iStat == 2 ? -1 : worker->iStat, 0);
        return;
    }
    if (!_upInfo->isupdate) {
        PostMessage(_PHandle, MSG_UPDATE, 5, 0);
        return;
    }
    StartDownload(_upInfo->UpdateUrl, QStringLiteral("up.zip"), _upInfo->Updatecrc, 2)
        ->SetOnDone([this](TWorkerThread* done) { UpdateDone(static_cast<TDownIdHttp*>(done)); });
    objdown->Start();
}

bool TAutoUpdate::PackageAcceptable() const
{
    // Handing over a package the updater would refuse would only restart this version, which would
    // fetch the same package again: it is checked here first.
    const TPackageCheck check =
        TPackageSignature::VerifyZip(AddPathDelim(sAppDir) + QStringLiteral("update.zip"), sPublicKeyHex);
    const QString current = GetFileVer(AddPathDelim(sAppDir) + GetExeName());
    if (check.bOk && IsNewVersion(check.sVersion, current))
        return true;
    try {
        WriteLog(
            QStringLiteral("升级包未通过校验：") +
            (check.bOk ? QStringLiteral("版本 %1 不比 %2 新").arg(check.sVersion, current) : check.sError));
    } catch (const std::exception&) {
    }
    return false;
}

void TAutoUpdate::UpdateDone(const TDownIdHttp* worker)
{
    try {
        WriteLog(QStringLiteral("下载升级程序：") +
                 (worker->iStat == 2 ? QStringLiteral("完成") : worker->sError));
    } catch (const std::exception&) {
    }
    // The hand-over happens whatever became of the updater's package.
    PostMessage(_PHandle, MSG_UPDATE, 5, 0);
}

#include "net/TAutoUpdate.h"

#include "base/PubUnit.h"
#include "net/TDownIdHttp.h"
#include "net/TTrustedPackage.h"
#include "net/VersionCompare.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

const QString kPackage = QStringLiteral("update.zip");
const QString kUpdaterPackage = QStringLiteral("up.zip");
const QString kUpdater = QStringLiteral("update");

// Why an update went as it did, in logs.txt; a log that cannot be written stops nothing.
void Note(const QString& text)
{
    try {
        WriteLog(text);
    } catch (const std::exception&) {
    }
}

} // namespace

TAutoUpdate::TAutoUpdate(TProgressPoster download, std::unique_ptr<TUpDateInfo> upInfo)
    : appDir_(GetAppPath()), program_(GetExeName()), download_(std::move(download)),
      _upInfo(std::move(upInfo))
{
}

TAutoUpdate::~TAutoUpdate()
{
    if (objdown) {
        objdown->SetOnDone(nullptr);
        objdown->RequestStop();
    }
}

QString TAutoUpdate::Path(const QString& file) const
{
    return AddPathDelim(appDir_) + file;
}

void TAutoUpdate::StartWork()
{
    if (!_upInfo->isplayer)
        return;
    StartDownload(_upInfo->PlayerUrl, kPackage, _upInfo->Playercrc)->SetOnDone([this](TWorkerThread* worker) {
        PlayerDone(static_cast<TDownIdHttp*>(worker));
    });
    objdown->Start();
}

TDownIdHttp* TAutoUpdate::StartDownload(const QString& url, const QString& file, quint32 crc)
{
    // Both packages are kept packed: they are opened through the trusted path here, never unpacked
    // straight into the program folder.
    auto* worker = new TDownIdHttp(download_, url, Path(file), false, crc, 1, false, QString());
    worker->SetPublicKeyHex(publicKeyHex_);
    objdown = worker;
    return worker;
}

void TAutoUpdate::Finish(bool handOver)
{
    // The downloads are over: a position held back goes out before the end is told.
    download_.End(100);
    if (onEnd_)
        onEnd_(handOver);
}

void TAutoUpdate::Stop(qintptr, const QString& reason)
{
    error_ = reason;
    Note(QStringLiteral("升级未完成：") + reason);
    QFile::remove(Path(kPackage));
    Finish(false);
}

void TAutoUpdate::PlayerDone(const TDownIdHttp* worker)
{
    if (worker->iStat != 2) {
        Stop(worker->iStat, worker->Error().isEmpty() ? QStringLiteral("升级包下载失败") : worker->Error());
        return;
    }
    Note(QStringLiteral("下载升级包：完成"));
    if (!PackageAcceptable())
        return;
    if (!_upInfo->isupdate) {
        HandOverOrRefuse();
        return;
    }
    StartDownload(_upInfo->UpdateUrl, kUpdaterPackage, _upInfo->Updatecrc)
        ->SetOnDone([this](TWorkerThread* done) { UpdateDone(static_cast<TDownIdHttp*>(done)); });
    objdown->Start();
}

bool TAutoUpdate::PackageAcceptable()
{
    // Only the program file is unpacked here, to read its version note: the updater opens the whole
    // package anyway, and checks every file as it puts it in place.
    TTrustedPackage package = TTrustedPackage::OpenFiles(
        Path(kPackage), Path(QStringLiteral(".update-check")), {program_}, publicKeyHex_);
    if (!package.Ok()) {
        Stop(-1, package.Error());
        return false;
    }
    const QString current = GetFileVer(Path(program_));
    QString reason;
    // The version that counts is the one the new program file itself carries.
    const QString note = GetFileVer(package.StagedPath(program_));
    if (!IsSameProgramVersion(note, package.Version()))
        reason = QStringLiteral("升级包中程序的版本 %1 与签名列表的 %2 不符").arg(note, package.Version());
    else if (!IsNewerProgram(note, current))
        reason = QStringLiteral("%1 不比 %2 新").arg(note, current);
    package.Discard();
    if (reason.isEmpty())
        return true;
    Stop(-1, reason);
    return false;
}

void TAutoUpdate::UpdateDone(const TDownIdHttp* worker)
{
    if (worker->iStat == 2)
        InstallUpdater();
    else
        Note(QStringLiteral("下载升级程序失败：") + worker->Error());
    QFile::remove(Path(kUpdaterPackage));
    HandOverOrRefuse();
}

void TAutoUpdate::InstallUpdater()
{
    TTrustedPackage package =
        TTrustedPackage::Open(Path(kUpdaterPackage), Path(QStringLiteral(".update-updater")), publicKeyHex_);
    QString reason = package.Error();
    if (package.Ok()) {
        const QString note = GetFileVer(package.StagedPath(kUpdater));
        const QString current = GetFileVer(Path(kUpdater));
        if (!package.Files().contains(kUpdater))
            reason = QStringLiteral("升级程序包中没有 update");
        else if (!IsSameProgramVersion(note, package.Version()))
            reason = QStringLiteral("升级程序的版本 %1 与签名列表的 %2 不符").arg(note, package.Version());
        else if (QFileInfo::exists(Path(kUpdater)) && !IsNewVersion(note, current))
            reason = QStringLiteral("升级程序 %1 不比现有的 %2 新").arg(note, current);
        // The working updater goes only now, replaced in one rename by the verified newer one.
        else if (std::rename(QFile::encodeName(package.StagedPath(kUpdater)).constData(),
                             QFile::encodeName(Path(kUpdater)).constData()) != 0)
            reason = QStringLiteral("无法替换升级程序");
    }
    package.Discard();
    Note(reason.isEmpty() ? QStringLiteral("升级程序已更新") : QStringLiteral("升级程序未更新：") + reason);
}

void TAutoUpdate::HandOverOrRefuse()
{
    if (!QFileInfo(Path(kUpdater)).isExecutable()) {
        Stop(-1, QStringLiteral("找不到升级程序 update"));
        return;
    }
    Finish(true);
}

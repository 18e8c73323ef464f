/*
 * Downloads one file over HTTP with libcurl into memory, optionally after reading a reference text
 * that names the real URL. It then saves the file atomically, checks its CRC-32, and for a ZIP
 * package verifies and unpacks it through TTrustedPackage before optionally starting a program
 * from the verified files. Execute runs these steps in order and stops at the first one that fails
 * or at a stop request, and each failing step has already set error_. Get runs each transfer:
 * Collect gathers the body under a size cap, and TransferInfo answers stop requests and feeds
 * Transferred, which posts whole percentages from Percent.
 */
#include "net/TDownIdHttp.h"

#include "net/Crc32.h"
#include "net/TTrustedPackage.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

// Packages are a few megabytes; a body far beyond that is not one.
constexpr qint64 kMaxBody = qint64(512) << 20;

struct CurlCloser {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// Write-callback context: bytes is the caller's buffer, and tooLarge records that Collect refused
// a chunk, since curl itself then reports only a generic write error.
struct TBody {
    QByteArray* bytes;
    bool tooLarge = false;
};

// libcurl write callback: returning fewer bytes than size × count ends the transfer with
// CURLE_WRITE_ERROR. With 511 MiB held, a 2 MiB chunk would reach 513 MiB, so it is refused and
// none of it is appended.
size_t Collect(char* data, size_t size, size_t count, void* target)
{
    auto* body = static_cast<TBody*>(target);
    const size_t bytes = size * count;
    if (body->bytes->size() + qint64(bytes) > kMaxBody) {
        body->tooLarge = true;
        return 0;
    }
    body->bytes->append(data, qsizetype(bytes));
    return bytes;
}

// Why a transfer failed, in words a user can act on.
QString Failure(CURLcode code, long status, bool tooLarge)
{
    // Checked before the code, since a size refusal arrives as CURLE_WRITE_ERROR and would
    // otherwise read as a disk failure.
    if (tooLarge)
        return QStringLiteral("下载的文件过大");
    switch (code) {
    case CURLE_HTTP_RETURNED_ERROR:
        return status == 404 ? QStringLiteral("服务器上没有这个文件（HTTP 404）")
                             : QStringLiteral("服务器返回了错误（HTTP %1）").arg(status);
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("无法连接服务器");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("连接服务器超时");
    case CURLE_ABORTED_BY_CALLBACK:
        return QStringLiteral("下载已取消");
    case CURLE_WRITE_ERROR:
        return QStringLiteral("无法保存下载的文件");
    default:
        return QStringLiteral("下载失败（%1）").arg(QString::fromUtf8(curl_easy_strerror(code)));
    }
}

bool IsHttpUrl(const QString& url)
{
    return url.toLower().startsWith(QLatin1String("http://"));
}

} // namespace

TDownIdHttp::TDownIdHttp(TProgressPoster progress, const QString& strurl, const QString& SaveDir, bool BRef,
                         quint32 CrcCode, qint8 bUnZip, bool bExec, const QString& runpara)
    : _strurl(strurl), SavePath_(SaveDir), _bUnZip(bUnZip), _bExec(bExec), BRef_(BRef), CrcCode_(CrcCode),
      progress_(std::move(progress)), _runpara(runpara)
{
}

int TDownIdHttp::Percent(qint64 received, qint64 total)
{
    if (total <= 0)
        return 0;
    received = qBound(qint64(0), received, total);
    const qint64 scaled = received * 100;
    qint64 whole = scaled / total;
    const qint64 twiceRest = (scaled % total) * 2;
    // Doubling the remainder compares it with half the total without fractions. For 1 of 8, 100/8
    // is 12 rest 4, twice 4 equals 8 and 12 is even, so 12; for 3 of 8, 300/8 is 37 rest 4 and 37
    // is odd, so 38.
    if (twiceRest > total || (twiceRest == total && whole % 2 == 1))
        ++whole;
    return int(whole);
}

void TDownIdHttp::Execute()
{
    try {
        QString url = _strurl;
        // The first GET reads a body that is taken as the download URL itself, without progress
        // reports; a failure there leaves iStat at 0.
        if (BRef_) {
            QByteArray reference;
            if (!Get(_strurl, &reference, false))
                return;
            url = QString::fromUtf8(reference);
            if (!IsHttpUrl(url)) {
                iStat = -1;
                error_ = QStringLiteral("下载地址无效");
                return;
            }
            iStat = 1;
        }
        if (url.isEmpty() || !IsHttpUrl(url)) {
            error_ = QStringLiteral("下载地址无效：") + url;
            return;
        }
        QByteArray body;
        // The stop check after a complete transfer keeps a stopped worker from writing the file.
        if (!Get(url, &body, true) || Stopping() || !Save(body))
            return;
        // A CRC of 0 means no check; the value is computed over the file as saved at SavePath_.
        if (CrcCode_ != 0 && GetFileCrc(SavePath_) != CrcCode_) {
            iStat = -1;
            error_ = QStringLiteral("文件校验失败：") + SavePath_;
            return;
        }
        const QString fileName = QFileInfo(SavePath_).fileName();
        // Mode 0 is settled by the last extension: "pack.ZIP" gives 2, "setup.exe" or a name
        // without a dot gives 1.
        if (_bUnZip == 0) {
            const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
            const QString extension = dot < 0 ? QString() : fileName.mid(dot + 1);
            _bUnZip = extension.toLower() == QLatin1String("zip") ? 2 : 1;
        }
        if (Stopping())
            return;
        // Stays empty unless the package was unpacked, so with bUnZip 1 StartProgram finds no name
        // in it and refuses.
        QStringList files;
        if (_bUnZip == 2 && !Unpack(&files))
            return;
        if (Stopping())
            return;
        if (_bExec && !StartProgram(files))
            return;
        iStat = 2;
    } catch (const std::exception& error) {
        // A std::exception from any step becomes error_; iStat keeps whatever value it had.
        error_ = QString::fromUtf8(error.what());
    }
}

bool TDownIdHttp::Get(const QString& url, QByteArray* body, bool reportProgress)
{
    static std::once_flag global;
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, CurlCloser> curl(curl_easy_init());
    if (!curl) {
        error_ = QStringLiteral("无法建立网络连接");
        return false;
    }
    const QByteArray address = url.toUtf8();
    TBody target{body};
    curl_easy_setopt(curl.get(), CURLOPT_URL, address.constData());
    // Plain HTTP only, redirects included: a package never comes from anywhere else.
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);
    // A status of 400 or more fails the transfer instead of yielding an error page as the file;
    // Failure then reads that status.
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 30L);
    // A transfer that stalls for a minute has ended.
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &target);
    // The transfer hook also answers stop requests, so it runs for every transfer.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, TransferInfo);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, reportProgress ? this : nullptr);
    iallsize = 0;
    lastPercent_ = -1;
    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        error_ = Failure(code, status, target.tooLarge);
        body->clear();
        return false;
    }
    return true;
}

int TDownIdHttp::TransferInfo(void* self, qint64 total, qint64 received, qint64, qint64)
{
    // Without a worker to report to only stop requests count: the reference text is read without one.
    auto* worker = static_cast<TDownIdHttp*>(self);
    // Runs on the thread calling curl_easy_perform; a nonzero return aborts the transfer with
    // CURLE_ABORTED_BY_CALLBACK, which Failure reports as cancelled.
    if (QThread::currentThread()->isInterruptionRequested())
        return 1;
    if (worker)
        worker->Transferred(total, received);
    return 0;
}

void TDownIdHttp::Transferred(qint64 total, qint64 received)
{
    if (total > 0)
        iallsize = total;
    // No announced size: the download goes on without a percentage.
    if (iallsize <= 0)
        return;
    const int percent = Percent(received, iallsize);
    // Posts only when the whole percentage changes, so a transfer makes at most 101 posts.
    if (percent == lastPercent_)
        return;
    lastPercent_ = percent;
    progress_.At(percent);
}

bool TDownIdHttp::Save(const QByteArray& body)
{
    // Written beside the target and renamed over it: a full disk leaves the earlier file as it was.
    QSaveFile file(SavePath_);
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit()) {
        error_ = QStringLiteral("无法写入 %1：%2").arg(SavePath_, file.errorString());
        return false;
    }
    return true;
}

bool TDownIdHttp::Unpack(QStringList* files)
{
    const QString folder = QFileInfo(SavePath_).absolutePath();
    if (!IsZipArchive(SavePath_)) {
        error_ = QStringLiteral("不是有效的压缩包：") + SavePath_;
        QFile::remove(SavePath_);
        return false;
    }
    // Staged beside the folder, so that the folder takes the package's files in one step.
    const QFileInfo target(folder);
    // For /opt/app/pkg.zip the folder is /opt/app and staging becomes /opt/.app.staging, a hidden
    // sibling.
    const QString staging =
        target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".staging");
    TTrustedPackage package = TTrustedPackage::Open(SavePath_, staging, publicKeyHex_);
    // Read once: whether its files were taken or refused, the package itself is done with.
    QFile::remove(SavePath_);
    if (!package.Ok()) {
        // Only a failed check marks rejection; a failed move leaves iStat as it was.
        iStat = -1;
        error_ = QStringLiteral("安装包未通过校验：") + package.Error();
        return false;
    }
    if (!package.MoveInto(folder)) {
        error_ = package.Error();
        package.Discard();
        return false;
    }
    *files = package.Files();
    return true;
}

bool TDownIdHttp::StartProgram(const QStringList& files)
{
    // The program of a package is the package's path without ".zip".
    const QString folder = QFileInfo(SavePath_).absolutePath();
    // For /opt/app/tool.exe.zip the program is /opt/app/tool.exe, and "tool.exe" must be an
    // unpacked name; a listed "bin/tool.exe" does not match.
    QString program = SavePath_;
    if (program.toLower().endsWith(QLatin1String(".zip")))
        program.chop(4);
    SavePath_ = program;
    const QString name = QFileInfo(program).fileName();
    if (!files.contains(name)) {
        iStat = -1;
        error_ = QStringLiteral("程序 %1 不是经过校验的安装包中的文件").arg(program);
        return false;
    }
    // runpara is passed as one argument and never split: "-a -b" arrives as a single argument.
    const QStringList arguments = _runpara.isEmpty() ? QStringList() : QStringList{_runpara};
    // Whether it really started is not examined.
    QProcess::startDetached(program, arguments, folder);
    return true;
}

#include "app/TServiceFlow.h"

#include "app/TTrayIcon.h"
#include "app/Tfmupwin.h"
#include "base/BuiltinSettings.h"
#include "base/ProgramPlaces.h"
#include "base/PubUnit.h"
#include "net/TAutoUpdate.h"
#include "net/TCheckHost.h"
#include "net/TConfigDocument.h"
#include "net/THttpCreate.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QProgressBar>
#include <QTimer>

#include <stdexcept>

namespace {

// Messages from the fetch worker's thread to this object's handle.
enum : quint32 { kArmTimer = 1, kGiveUp, kForcedNotice, kShowInfo, kStartUpdate };

const QString kDocumentPath = QStringLiteral("soft/kwep/config.txt");
// The document's signature is served beside it.
const QString kSignaturePath = QStringLiteral("soft/kwep/config.txt.sig");

// A line in logs.txt; a log that cannot be written stops nothing.
void Note(const QString& text)
{
    try {
        WriteLog(text);
    } catch (const std::exception&) {
    }
}

// "major.minor" of the running program's version note, so a program the updater put in place compares
// as the version it is; `fallback` for a program file without a note.
QString ProgramVersion(const QString& fallback)
{
    const QString note = GetFileVer(QCoreApplication::applicationFilePath());
    if (note == QLatin1String("1.0.0.0"))
        return fallback;
    return note.section(QLatin1Char('.'), 0, 1);
}

} // namespace

// What the fetch worker's callback shares with the window side; it outlives either of them.
struct TServiceFlow::TShared {
    WindowHandle handle = 0;     // this object's own handle
    WindowHandle mainHandle = 0; // the main window
    QString version;
    QString appDir;
    QMutex mutex;
    int attempts = 0;                    // the document's attempt count
    QString info;                        // the information text for the status bar
    std::unique_ptr<TUpDateInfo> upInfo; // waiting for the UI thread to start the update

    static void ConfigGeted(const std::shared_ptr<TShared>& shared, QByteArray& SLRtn,
                            const QByteArray& signature, const QString& publicKeyHex);
    static void ConfigError(const std::shared_ptr<TShared>& shared, int attempt);
};

void TServiceFlow::TShared::ConfigGeted(const std::shared_ptr<TShared>& shared, QByteArray& SLRtn,
                                        const QByteArray& signature, const QString& publicKeyHex)
{
    int attempt;
    {
        QMutexLocker lock(&shared->mutex);
        attempt = ++shared->attempts;
    }
    TConfigDocument document =
        TConfigDocument::ReadSigned(SLRtn, signature, BuiltinSettings::Value(Builtin::ConfigKey).toLatin1(),
                                    shared->version, shared->appDir, publicKeyHex);
    if (!document.bOk) {
        Note(QStringLiteral("获取服务配置失败（第 %1 次）：%2").arg(attempt).arg(document.sError));
        ConfigError(shared, attempt);
        return;
    }
    if (!document.UpInfo->isplayer) {
        {
            QMutexLocker lock(&shared->mutex);
            shared->info = document.sInfo;
        }
        PostMessage(shared->handle, kShowInfo, 0, 0);
        return;
    }
    // A packaged install never replaces its own files: it says where its update comes from.
    if (!ProgramPlaces::SelfUpdates()) {
        {
            QMutexLocker lock(&shared->mutex);
            shared->info =
                QStringLiteral("有新版本可用，本程序由系统的软件包管理器更新（如 sudo apt upgrade）");
        }
        PostMessage(shared->handle, kShowInfo, 0, 0);
        return;
    }
    if (document.UpInfo->isforce)
        SendMessage(shared->handle, kForcedNotice, 0, 0); // waits until the message is closed
    // The update window is shown before the downloads start.
    SendMessage(shared->mainHandle, MSG_UPDATE, 1, 0);
    {
        QMutexLocker lock(&shared->mutex);
        shared->upInfo = std::move(document.UpInfo);
    }
    PostMessage(shared->handle, kStartUpdate, 0, 0);
}

void TServiceFlow::TShared::ConfigError(const std::shared_ptr<TShared>& shared, int attempt)
{
    if (attempt <= 2)
        PostMessage(shared->handle, kArmTimer, 0, 0);
    else
        SendMessage(shared->handle, kGiveUp, 0, 0);
}

TServiceFlow::TServiceFlow(QWidget* window, WindowHandle mainHandle, QLabel* statusPanel, TTrayIcon* tray,
                           QTimer* tmrconfig, const QString& version)
    : QObject(window), window_(window), mainHandle_(mainHandle), statusPanel_(statusPanel), tray_(tray),
      tmrconfig_(tmrconfig), shared_(std::make_shared<TShared>())
{
    shared_->handle =
        WindowMessages::Register(this, [this](quint32 msg, qintptr, qintptr) { return Deliver(msg); });
    shared_->mainHandle = mainHandle;
    shared_->version = ProgramVersion(version);
    shared_->appDir = GetAppPath();
    EndProcess = [] { KillProcessById(QCoreApplication::applicationPid()); };
    // A coarse timer may fire 5% early; the pause between attempts is a full 2 seconds.
    tmrconfig_->setTimerType(Qt::PreciseTimer);
    connect(tmrconfig_, &QTimer::timeout, this, &TServiceFlow::tmrconfigTimer);
}

TServiceFlow::~TServiceFlow() = default;

void TServiceFlow::Start()
{
    auto* host = new TCheckHost;
    host->SetOnDone([this](TWorkerThread*) { HostChecked(); });
    host->Start();
}

void TServiceFlow::HostChecked()
{
    RequestDocument();
}

void TServiceFlow::tmrconfigTimer()
{
    tmrconfig_->stop();
    RequestDocument();
}

void TServiceFlow::RequestDocument()
{
    // Until the document is read the status bar says what the program is waiting for.
    if (statusPanel_)
        statusPanel_->setText(QStringLiteral("正在连接服务..."));
    std::shared_ptr<TShared> shared = shared_;
    const QString base = sServiceUrl.isEmpty() ? ServiceBaseUrl() : sServiceUrl;
    THttpCreate::CreateSigned(base + kDocumentPath, base + kSignaturePath,
                              [shared, key = sPublicKeyHex](QByteArray& SLRtn, const QByteArray& signature) {
                                  TShared::ConfigGeted(shared, SLRtn, signature, key);
                              });
}

int TServiceFlow::Attempts() const
{
    QMutexLocker lock(&shared_->mutex);
    return shared_->attempts;
}

qintptr TServiceFlow::Deliver(quint32 msg)
{
    switch (msg) {
    case kArmTimer:
        tmrconfig_->start(2000);
        break;
    case kGiveUp:
        ShowMsg(QStringLiteral("获取服务配置信息发生了错误,请联系管理员QQ:") +
                    BuiltinSettings::Value(Builtin::AdminContact),
                QStringLiteral("提示"), 1);
        EndProcess();
        break;
    case kForcedNotice:
        ShowMsg(QStringLiteral("您的客户端版本太低，服务端已不支持，需升级到最新版本才能正常使用！"),
                QStringLiteral("提示"), 1);
        break;
    case kShowInfo:
        if (statusPanel_) {
            QMutexLocker lock(&shared_->mutex);
            statusPanel_->setText(shared_->info + QStringLiteral("    "));
        }
        break;
    case kStartUpdate: {
        std::unique_ptr<TUpDateInfo> info;
        {
            QMutexLocker lock(&shared_->mutex);
            info = std::move(shared_->upInfo);
        }
        if (!info || objupdate)
            break;
        objupdate = std::make_unique<TAutoUpdate>(mainHandle_, std::move(info));
        objupdate->sPublicKeyHex = sPublicKeyHex;
        objupdate->StartWork();
        break;
    }
    default:
        break;
    }
    return 0;
}

void TServiceFlow::UpdateMessage(qintptr wParam, qintptr lParam)
{
    switch (wParam) {
    case 1:
        if (!frmupwin)
            frmupwin = new Tfmupwin(window_);
        frmupwin->show();
        break;
    case 2:
        if (frmupwin)
            frmupwin->pro1->setValue(int(qBound(qintptr(0), lParam, qintptr(100))));
        break;
    case 5:
        HandOver();
        break;
    default:
        Refused();
        break;
    }
}

void TServiceFlow::Refused()
{
    // The update window goes, the user learns why, and the program goes on as it is; the package has
    // been removed and nothing is tried again in this run.
    if (frmupwin) {
        frmupwin->hide();
        frmupwin->deleteLater();
        frmupwin = nullptr;
    }
    const QString reason =
        objupdate && !objupdate->sError.isEmpty() ? objupdate->sError : QStringLiteral("升级包下载失败");
    ShowMsg(QStringLiteral("升级未完成：%1。\n程序将继续使用当前版本。").arg(reason), QStringLiteral("提示"),
            1);
}

void TServiceFlow::WriteUpLog()
{
    QFile file(GetAppPath() + QStringLiteral("uplog.txt"));
    const QByteArray line = GetExeName().toUtf8() + "\r\n";
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(line) != line.size())
        throw std::runtime_error("cannot write uplog.txt: " + file.errorString().toStdString());
}

void TServiceFlow::HandOver()
{
    try {
        WriteUpLog();
    } catch (const std::exception&) {
        return; // the program keeps running with the update window open
    }
    const QString appDir = GetAppPath();
    KillProgram(appDir + QStringLiteral("subpro"));
    // The updater came with the program or from a package whose signed list verified when it was
    // unpacked; it checks update.zip itself before it replaces anything.
    const QString updater = appDir + QStringLiteral("update");
    if (!QFileInfo(updater).isExecutable() || !QProcess::startDetached(updater, {}, appDir)) {
        // Ending now would leave the program ending at every start; it goes on as it is instead.
        QFile::remove(appDir + QStringLiteral("uplog.txt"));
        QFile::remove(appDir + QStringLiteral("update.zip"));
        if (objupdate)
            objupdate->sError = QStringLiteral("无法启动升级程序 update");
        Refused();
        return;
    }
    if (tray_)
        tray_->Hide();
    QCoreApplication::processEvents();
    EndProcess();
}

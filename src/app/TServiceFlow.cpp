#include "app/TServiceFlow.h"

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
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QProgressBar>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <functional>
#include <stdexcept>

namespace {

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

namespace {

// Releases a waiting caller when the call it waits for has run, or has been dropped unrun because the
// flow went first.
class TCallDone {
public:
    explicit TCallDone(std::shared_ptr<QSemaphore> done) : done_(std::move(done)) {}
    ~TCallDone() { done_->release(); }
    TCallDone(const TCallDone&) = delete;
    TCallDone& operator=(const TCallDone&) = delete;

private:
    std::shared_ptr<QSemaphore> done_;
};

} // namespace

// What the fetch worker's callback shares with the window side; it outlives either of them.
struct TServiceFlow::TShared {
    using TStep = void (TServiceFlow::*)();

    TServiceFlow* flow = nullptr; // cleared when the flow goes, under `mutex`
    QString version;
    QString appDir;
    QMutex mutex;
    int attempts = 0;                    // the document's attempt count
    QString info;                        // the information text for the status bar
    std::unique_ptr<TUpDateInfo> upInfo; // waiting for the UI thread to start the update

    static void ConfigGeted(const std::shared_ptr<TShared>& shared, QByteArray& SLRtn,
                            const QByteArray& signature, const QString& publicKeyHex);
    static void ConfigError(const std::shared_ptr<TShared>& shared, int attempt);
    // Runs `step` on the flow's thread unless the flow has gone. With `wait`, returns once it has run.
    void Call(TStep step, bool wait);
};

void TServiceFlow::TShared::Call(TStep step, bool wait)
{
    auto done = std::make_shared<QSemaphore>();
    {
        QMutexLocker lock(&mutex);
        if (!flow)
            return;
        TServiceFlow* to = flow;
        if (wait && QThread::currentThread() == to->thread()) {
            lock.unlock();
            (to->*step)();
            return;
        }
        auto release = std::make_shared<TCallDone>(done);
        QMetaObject::invokeMethod(
            to, [to, step, release] { (to->*step)(); }, Qt::QueuedConnection);
    }
    if (wait)
        done->acquire();
}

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
        shared->Call(&TServiceFlow::ShowInfo, false);
        return;
    }
    // A packaged install never replaces its own files: it says where its update comes from.
    if (!ProgramPlaces::SelfUpdates()) {
        {
            QMutexLocker lock(&shared->mutex);
            shared->info =
                QStringLiteral("有新版本可用，本程序由系统的软件包管理器更新（如 sudo apt upgrade）");
        }
        shared->Call(&TServiceFlow::ShowInfo, false);
        return;
    }
    if (document.UpInfo->isforce)
        shared->Call(&TServiceFlow::ForcedNotice, true); // waits until the message is closed
    // The update window is shown before the downloads start.
    shared->Call(&TServiceFlow::ShowUpdateWindow, true);
    {
        QMutexLocker lock(&shared->mutex);
        shared->upInfo = std::move(document.UpInfo);
    }
    shared->Call(&TServiceFlow::StartUpdate, false);
}

void TServiceFlow::TShared::ConfigError(const std::shared_ptr<TShared>& shared, int attempt)
{
    shared->Call(attempt <= 2 ? &TServiceFlow::ArmTimer : &TServiceFlow::GiveUp, attempt > 2);
}

TServiceFlow::TServiceFlow(QWidget* window, const QString& version)
    : QObject(window), window_(window), tmrconfig_(new QTimer(this)),
      download_(TProgressSignals::TPositions::Latest), shared_(std::make_shared<TShared>())
{
    shared_->flow = this;
    shared_->version = ProgramVersion(version);
    shared_->appDir = GetAppPath();
    endProcess_ = [] { KillProcessById(QCoreApplication::applicationPid()); };
    tmrconfig_->setObjectName(QStringLiteral("tmrconfig"));
    tmrconfig_->setInterval(2000);
    // A coarse timer may fire 5% early; the pause between attempts is a full 2 seconds.
    tmrconfig_->setTimerType(Qt::PreciseTimer);
    connect(tmrconfig_, &QTimer::timeout, this, &TServiceFlow::tmrconfigTimer);
    connect(&download_, &TProgressSignals::Position, this, [this](qint64 percent) {
        if (frmupwin)
            frmupwin->pro1->setValue(int(qBound(qint64(0), percent, qint64(100))));
    });
}

TServiceFlow::~TServiceFlow()
{
    QMutexLocker lock(&shared_->mutex);
    shared_->flow = nullptr;
}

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
    emit StatusText(QStringLiteral("正在连接服务..."));
    std::shared_ptr<TShared> shared = shared_;
    const QString base = serviceUrl_.isEmpty() ? ServiceBaseUrl() : serviceUrl_;
    THttpCreate::CreateSigned(base + kDocumentPath, base + kSignaturePath,
                              [shared, key = publicKeyHex_](QByteArray& SLRtn, const QByteArray& signature) {
                                  TShared::ConfigGeted(shared, SLRtn, signature, key);
                              });
}

int TServiceFlow::Attempts() const
{
    QMutexLocker lock(&shared_->mutex);
    return shared_->attempts;
}

void TServiceFlow::ArmTimer()
{
    tmrconfig_->start(2000);
}

void TServiceFlow::GiveUp()
{
    ShowMsg(QStringLiteral("获取服务配置信息发生了错误,请联系管理员QQ:") +
                BuiltinSettings::Value(Builtin::AdminContact),
            QStringLiteral("提示"), 1);
    endProcess_();
}

void TServiceFlow::ForcedNotice()
{
    ShowMsg(QStringLiteral("您的客户端版本太低，服务端已不支持，需升级到最新版本才能正常使用！"),
            QStringLiteral("提示"), 1);
}

void TServiceFlow::ShowInfo()
{
    QString info;
    {
        QMutexLocker lock(&shared_->mutex);
        info = shared_->info;
    }
    emit StatusText(info + QStringLiteral("    "));
}

void TServiceFlow::ShowUpdateWindow()
{
    if (!frmupwin)
        frmupwin = new Tfmupwin(window_);
    frmupwin->show();
    emit UpdateShown();
}

void TServiceFlow::StartUpdate()
{
    std::unique_ptr<TUpDateInfo> info;
    {
        QMutexLocker lock(&shared_->mutex);
        info = std::move(shared_->upInfo);
    }
    if (!info || objupdate)
        return;
    objupdate = std::make_unique<TAutoUpdate>(download_.Poster(), std::move(info));
    objupdate->SetPublicKeyHex(publicKeyHex_);
    // Queued: the update object is not left from inside its own call.
    objupdate->SetOnEnd([this](bool handOver) {
        QMetaObject::invokeMethod(this, handOver ? &TServiceFlow::HandOver : &TServiceFlow::Refused,
                                  Qt::QueuedConnection);
    });
    objupdate->StartWork();
}

void TServiceFlow::Refused()
{
    Refuse(objupdate && !objupdate->Error().isEmpty() ? objupdate->Error()
                                                      : QStringLiteral("升级包下载失败"));
}

void TServiceFlow::Refuse(const QString& reason)
{
    // The update window goes, the user learns why, and the program goes on as it is; the package has
    // been removed and nothing is tried again in this run.
    if (frmupwin) {
        frmupwin->hide();
        frmupwin->deleteLater();
        frmupwin = nullptr;
    }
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
        Refuse(QStringLiteral("无法启动升级程序 update"));
        return;
    }
    emit HandingOver();
    QCoreApplication::processEvents();
    endProcess_();
}

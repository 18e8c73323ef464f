#include "desktop/TSingleInstance.h"

#include "desktop/TLocalWindow.h"

#include <QDir>

namespace {

const QString kName = QStringLiteral("vorkaclient");

} // namespace

TSingleInstance::TSingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), folder_(folder.isEmpty() ? TLocalWindow::RuntimeFolder() : folder),
      lock_(folder_ + QLatin1Char('/') + kName)
{
    // Only a dead owner makes the lock stale, never its age.
    lock_.setStaleLockTime(0);
}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::LockPath() const
{
    return folder_ + QLatin1Char('/') + kName;
}

QString TSingleInstance::SocketPath() const
{
    return TLocalWindow::SocketPath(kName, folder_);
}

bool TSingleInstance::Acquire()
{
    QDir().mkpath(folder_);
    if (lock_.tryLock(0))
        return true;
    return lock_.error() != QLockFile::LockFailedError;
}

bool TSingleInstance::Listen(MessageHandler handler)
{
    // We hold the lock, so a socket left under the name belongs to a copy that is gone.
    window_ = new TLocalWindow(kName, folder_, this);
    return window_->Listen(std::move(handler));
}

bool TSingleInstance::NotifyRunningCopy(int timeoutMs)
{
    // The running copy may have taken the lock a moment ago and not be listening yet.
    return TLocalWindow::Send(SocketPath(), MSG_SHOW_MAIN, 1, 1, timeoutMs, true).has_value();
}

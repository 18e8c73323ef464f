/*
 * Keeps one running copy per folder. The first copy takes a lock file in the runtime folder, or in
 * the temp folder when there is none, and then listens on a local socket beside it. A later copy
 * that cannot take the lock connects there and sends one request line. The owner calls Acquire and
 * then Listen; a copy that is refused calls NotifyRunningCopy. Each connection carries one request
 * and one numeric answer, after which the owner disconnects it.
 */
#include "app/TSingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {

QString RuntimeFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

QString LockFileIn(const QString& folder)
{
    return folder + QStringLiteral("/vorkaclient");
}

// A request is one line "msg wParam lParam"; the answer one line with a number.
constexpr qsizetype kMaxLine = 64;

} // namespace

TSingleInstance::TSingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), folder_(folder.isEmpty() ? RuntimeFolder() : folder),
      lock_(LockFileIn(folder_))
{
    // Only a dead owner makes the lock stale, never its age.
    lock_.setStaleLockTime(0);
}

TSingleInstance::~TSingleInstance()
{
    if (server_)
        server_->close();
}

QString TSingleInstance::LockPath() const
{
    return LockFileIn(folder_);
}

QString TSingleInstance::SocketPath() const
{
    return folder_ + QStringLiteral("/vorkaclient.socket");
}

bool TSingleInstance::Acquire()
{
    QDir().mkpath(folder_);
    if (lock_.tryLock(0))
        return true;
    // Only a lock held by another live copy returns false; any other failure to lock, such as a
    // permission error, lets this copy run.
    return lock_.error() != QLockFile::LockFailedError;
}

bool TSingleInstance::Listen(MessageHandler handler)
{
    handler_ = std::move(handler);
    server_ = new QLocalServer(this);
    // UserAccessOption limits the socket to the user who made it.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left here belongs to a copy that is gone.
    QLocalServer::removeServer(SocketPath());
    if (!server_->listen(SocketPath()))
        return false;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        // Drains every pending connection, since one signal may stand for several.
        while (QLocalSocket* socket = server_->nextPendingConnection())
            ServeConnection(socket);
    });
    return true;
}

void TSingleInstance::ServeConnection(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (!socket->canReadLine()) {
            // An incomplete line is waited for, but more than kMaxLine buffered bytes without a
            // newline end the connection.
            if (socket->bytesAvailable() > kMaxLine)
                socket->abort();
            return;
        }
        const QList<QByteArray> parts = socket->readLine(kMaxLine).trimmed().split(' ');
        qintptr answer = 0;
        // Anything but three parts, a matching message number, a set handler and two whole numbers
        // answers 0; "N 1 1" with N equal to MSG_SHOW_MAIN answers whatever the handler returns
        // for (N, 1, 1).
        bool ok = parts.size() == 3;
        const quint32 msg = ok ? parts[0].toUInt(&ok) : 0;
        if (ok && msg == MSG_SHOW_MAIN && handler_) {
            bool okW = false, okL = false;
            const qintptr wParam = parts[1].toLongLong(&okW);
            const qintptr lParam = parts[2].toLongLong(&okL);
            if (okW && okL)
                answer = handler_(msg, wParam, lParam);
        }
        socket->write(QByteArray::number(qlonglong(answer)) + '\n');
        socket->flush();
        socket->disconnectFromServer();
    });
}

bool TSingleInstance::NotifyRunningCopy(int timeoutMs)
{
    // The running copy may have taken the lock a moment ago and not be listening yet.
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(SocketPath());
        // A refused connection is retried every 50 ms until the deadline, since the owner may not
        // be listening yet; each wait gets at least 1 ms, so it still tries once when the deadline
        // is nearly spent.
        if (!socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            QThread::msleep(50);
            continue;
        }
        socket.write(QByteArray::number(MSG_SHOW_MAIN) + " 1 1\n");
        if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
        while (!socket.canReadLine()) {
            if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                return false;
        }
        // Any answer line counts as success; its number is not read.
        return true;
    }
    return false;
}

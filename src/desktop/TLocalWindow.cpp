/*
 * Carries a single request and a single numeric answer over a local socket between two processes.
 * Listen clears any socket file left under the path, then hands each new connection to
 * ServeConnection. ServeConnection reads one line, answers one number and disconnects, so each
 * connection serves exactly one request. Send is the client side: it connects, writes the request
 * line and waits for the answer line, all within a single deadline shared by every wait.
 */
#include "desktop/TLocalWindow.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {

// Longest line read from a peer; a peer that buffers more than this without a newline is cut off.
constexpr qsizetype kMaxLine = 64;

int Remaining(const QDeadlineTimer& deadline)
{
    // Never below 1 ms, so the waits still get a positive time once the deadline has passed.
    return int(qMax<qint64>(1, deadline.remainingTime()));
}

} // namespace

TLocalWindow::TLocalWindow(const QString& name, const QString& folder, QObject* parent)
    : QObject(parent), path_(SocketPath(name, folder))
{
}

TLocalWindow::~TLocalWindow()
{
    if (server_)
        server_->close();
}

QString TLocalWindow::RuntimeFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

QString TLocalWindow::SocketPath(const QString& name, const QString& folder)
{
    return (folder.isEmpty() ? RuntimeFolder() : folder) + QLatin1Char('/') + name +
           QStringLiteral(".socket");
}

bool TLocalWindow::Listen(MessageHandler handler)
{
    handler_ = std::move(handler);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Without removing a leftover socket file, listen fails on the name.
    QLocalServer::removeServer(path_);
    if (!server_->listen(path_))
        return false;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection())
            ServeConnection(socket);
    });
    return true;
}

void TLocalWindow::ServeConnection(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        // A partial line waits for more data, but only up to kMaxLine bytes.
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kMaxLine)
                socket->abort();
            return;
        }
        const QList<QByteArray> parts = socket->readLine(kMaxLine).trimmed().split(' ');
        // The answer stays 0 unless there are exactly three numeric fields, the first is
        // MSG_SHOW_MAIN and a handler is set; "5 1 1" or "1 x 1" is answered 0.
        qintptr answer = 0;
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
        // The sender reads its one line, so the connection ends here.
        socket->disconnectFromServer();
    });
}

std::optional<qintptr> TLocalWindow::Send(const QString& socketPath, quint32 msg, qintptr wParam,
                                          qintptr lParam, int timeoutMs, bool waitForListener)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        // Only with waitForListener is a refused connection retried, every 50 ms until the
        // deadline.
        if (!socket.waitForConnected(Remaining(deadline))) {
            if (!waitForListener || deadline.hasExpired())
                return std::nullopt;
            QThread::msleep(50);
            continue;
        }
        socket.write(QByteArray::number(msg) + ' ' + QByteArray::number(qlonglong(wParam)) + ' ' +
                     QByteArray::number(qlonglong(lParam)) + '\n');
        if (!socket.waitForBytesWritten(Remaining(deadline)))
            return std::nullopt;
        while (!socket.canReadLine()) {
            if (!socket.waitForReadyRead(Remaining(deadline)))
                return std::nullopt;
        }
        bool ok = false;
        const qintptr answer = socket.readLine(kMaxLine).trimmed().toLongLong(&ok);
        // An answer that is not a number counts as no answer.
        return ok ? std::optional<qintptr>(answer) : std::nullopt;
    }
}

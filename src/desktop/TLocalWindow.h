#pragma once

#include "base/WindowMessages.h"

#include <QObject>
#include <QString>

#include <optional>

class QLocalServer;
class QLocalSocket;

// A window that the user's other programs find by a name and send a message to, as on Windows they
// find a top-level window by its class and send it a message: a local socket in the user's runtime
// folder named after the class. A request is one line "msg wParam lParam", the answer one line with a
// number. Only MSG_SHOW_MAIN crosses between programs; any other message is answered 0.
class TLocalWindow : public QObject {
    Q_OBJECT
public:
    // `folder` empty: the user's runtime folder (XDG_RUNTIME_DIR), else the temporary folder.
    explicit TLocalWindow(const QString& name, const QString& folder = QString(), QObject* parent = nullptr);
    ~TLocalWindow() override;

    static QString RuntimeFolder();
    static QString SocketPath(const QString& name, const QString& folder = QString());

    // Serves requests with `handler` on this object's thread. The caller owns the name: a socket left
    // under it by a copy that is gone is replaced.
    bool Listen(MessageHandler handler);
    QString SocketPath() const { return path_; }

    // Sends the message to the window listening at `socketPath` and waits for its answer. Nothing when
    // no window listens there or none answered within `timeoutMs`. With `waitForListener` a window that
    // is not listening yet is given until the time-out to start.
    static std::optional<qintptr> Send(const QString& socketPath, quint32 msg, qintptr wParam, qintptr lParam,
                                       int timeoutMs, bool waitForListener = false);

private:
    void ServeConnection(QLocalSocket* socket);

    QString path_;
    QLocalServer* server_ = nullptr;
    MessageHandler handler_;
};

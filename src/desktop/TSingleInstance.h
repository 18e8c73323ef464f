#pragma once

#include "base/WindowMessages.h"

#include <QLockFile>
#include <QObject>
#include <QString>

class TLocalWindow;

// Keeps one running copy of the program per user. The running copy holds the lock file "vorkaclient"
// in the user's runtime folder and listens on a local socket beside it; a later start, from any folder,
// finds the lock taken, asks the running copy to come forward (over its local window "vorkaclient")
// and ends. A lock left by a copy that crashed is taken over.
class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder` empty: the user's runtime folder (XDG_RUNTIME_DIR).
    explicit TSingleInstance(const QString& folder = QString(), QObject* parent = nullptr);
    ~TSingleInstance() override;

    // True when this process is now the running copy. Also true when no lock can be made at all (the
    // program then runs unguarded rather than not at all).
    bool Acquire();
    // Serves later starts: each message they send is answered by `handler`. Only MSG_SHOW_MAIN is
    // passed on; anything else is answered 0.
    bool Listen(MessageHandler handler);
    // For a later start: sends MSG_SHOW_MAIN (1, 1) to the running copy and waits for its answer.
    // False when no running copy answered within `timeoutMs`.
    bool NotifyRunningCopy(int timeoutMs = 2500);

    QString LockPath() const;
    QString SocketPath() const;

private:
    QString folder_;
    QLockFile lock_;
    TLocalWindow* window_ = nullptr;
};

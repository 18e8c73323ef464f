#pragma once

// Makes sure the local service site answers before the configuration document is requested, when the
// program runs on its built-in service address (127.0.0.1 and a port of the user's own): a site of this
// user already answering there is used; otherwise vorka-site from the program folder is started,
// detached (it serves the next start too), and awaited for a bounded time. A site that another user
// runs on the address is never used. Any other service address is left alone.

#include <QString>
#include <QUrl>

class TLocalSite {
public:
    // True when the site answers, or when the service address is not the built-in one.
    static bool EnsureRunning(int waitMs = 5000);
    // The same for a given address and the folder that holds vorka-site.
    static bool EnsureAt(const QUrl& address, const QString& programFolder, int waitMs);
    // Whether something accepts connections at host and port.
    static bool Answers(const QString& host, quint16 port, int timeoutMs);
    // The user id that owns the socket listening on the loopback port, or -1 when none is found.
    static qint64 ListenerOwner(quint16 port);
};

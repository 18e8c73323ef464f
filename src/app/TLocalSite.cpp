#include "app/TLocalSite.h"

#include "base/BuiltinSettings.h"
#include "base/PubUnit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

#include <unistd.h>

bool TLocalSite::Answers(const QString& host, quint16 port, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(host, port);
    return socket.waitForConnected(timeoutMs);
}

qint64 TLocalSite::ListenerOwner(quint16 port)
{
    // Lines of /proc/net/tcp: "sl local_address rem_address st ... uid ...", addresses in hex; a listener
    // (state 0A) on 127.0.0.1 or on every address answers a loopback connection.
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray wanted = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    table.readLine();
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        if (fields.size() < 8 || fields[3] != "0A")
            continue;
        const QList<QByteArray> local = fields[1].split(':');
        if (local.size() == 2 && local[1] == wanted && (local[0] == "0100007F" || local[0] == "00000000"))
            return fields[7].toLongLong();
    }
    return -1;
}

bool TLocalSite::EnsureRunning(int waitMs)
{
    const QString address = BuiltinSettings::Value(Builtin::ServiceUrl);
    if (address != BuiltinSettings::DefaultValue(Builtin::ServiceUrl))
        return true;
    return EnsureAt(QUrl(address), GetAppPath(), waitMs);
}

bool TLocalSite::EnsureAt(const QUrl& address, const QString& programFolder, int waitMs)
{
    const QString host = address.host();
    const quint16 port = quint16(address.port(80));
    if (Answers(host, port, 300)) {
        // Someone else's site would serve this user's program: it is not used.
        const qint64 owner = ListenerOwner(port);
        return owner < 0 || owner == qint64(::getuid());
    }
    const QString program = QDir(programFolder).filePath(QStringLiteral("vorka-site"));
    if (!QFileInfo(program).isExecutable())
        return false;
    QProcess site;
    site.setProgram(program);
    // The site ends by itself after ten quiet minutes, so it does not outlive the program for long.
    site.setArguments({QStringLiteral("serve"), QStringLiteral("--listen"),
                       QStringLiteral("%1:%2").arg(host).arg(port), QStringLiteral("--idle-exit"),
                       QStringLiteral("600")});
    site.setWorkingDirectory(programFolder);
    site.setStandardOutputFile(QProcess::nullDevice());
    site.setStandardErrorFile(QProcess::nullDevice());
    if (!site.startDetached())
        return false;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < waitMs) {
        if (Answers(host, port, 200))
            return true;
        QThread::msleep(50);
    }
    return false;
}

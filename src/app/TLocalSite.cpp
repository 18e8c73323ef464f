#include "app/TLocalSite.h"

#include "base/BuiltinSettings.h"
#include "base/PubUnit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

bool TLocalSite::Answers(const QString& host, quint16 port, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(host, port);
    return socket.waitForConnected(timeoutMs);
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
    if (Answers(host, port, 300))
        return true;
    const QString program = QDir(programFolder).filePath(QStringLiteral("vorka-site"));
    if (!QFileInfo(program).isExecutable())
        return false;
    QProcess site;
    site.setProgram(program);
    site.setArguments(
        {QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("%1:%2").arg(host).arg(port)});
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

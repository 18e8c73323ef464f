#pragma once

// The program's own service site (vorka-site) on 127.0.0.1 and a port the system picks, serving a
// folder of the test. It ends with the object.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "EndsWithTest.h"

class RealSite {
public:
    RealSite()
    {
        QDir(root.path()).mkpath("soft/kwep");
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        EndsWithTest(process);
        process.start(QStringLiteral(VORKA_BIN_DIR "/vorka-site"),
                      {"--listen", "127.0.0.1:0", "--root", root.path()});
        // "vorka-site: listening on http://127.0.0.1:PORT/ serving ...", which may come in pieces.
        QByteArray said;
        while (port == 0 && process.waitForReadyRead(30000)) {
            said += process.readAllStandardOutput();
            const QRegularExpressionMatch match =
                QRegularExpression(":(\\d+)/ serving").match(QString::fromUtf8(said));
            if (match.hasMatch())
                port = match.captured(1).toUShort();
        }
    }
    ~RealSite() { Stop(); }

    void Stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // The base address, ending in "/".
    QString Url(const QString& path = QString()) const
    {
        return QStringLiteral("http://127.0.0.1:%1/").arg(port) + path;
    }
    QString Path(const QString& relative) const { return root.path() + QLatin1Char('/') + relative; }
    void Write(const QString& relative, const QByteArray& content) const
    {
        QDir().mkpath(QFileInfo(Path(relative)).absolutePath());
        QFile file(Path(relative));
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
    }

    QTemporaryDir root;
    QProcess process;
    quint16 port = 0;
};

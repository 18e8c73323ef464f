/*
 * Names the temporary files a copy is written to beside its target, and clears out the ones left
 * behind. Each name carries the writer's process id, which tells the leftovers of dead processes
 * from files still being written.
 */
#include "sheets/TPartFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <signal.h>

namespace TPartFile {

QString PathFor(const QString& target)
{
    const QFileInfo info(target);
    // The random 64-bit hex part keeps two writes of one process to the same target apart.
    return info.absoluteDir().filePath(QStringLiteral(".%1.vorka-%2-%3.part")
                                           .arg(info.fileName())
                                           .arg(QCoreApplication::applicationPid())
                                           .arg(QRandomGenerator::global()->generate64(), 0, 16));
}

void RemoveStale(const QString& target)
{
    static const QRegularExpression kPart(
        QStringLiteral("^\\..+\\.vorka-(\\d+)-[0-9a-f]+\\.part(\\.[A-Za-z0-9]{6})?$"));
    const QDir folder = QFileInfo(target).absoluteDir();
    for (const QString& name : folder.entryList({QStringLiteral(".*.part*")}, QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch match = kPart.match(name);
        if (match.hasMatch() && !ProcessAlive(match.captured(1).toLongLong()))
            QFile::remove(folder.filePath(name));
    }
}

bool ProcessAlive(qint64 pid)
{
    // EPERM means the process exists but belongs to someone else, so it counts as alive. A pid of
    // zero or below is never alive, which keeps kill() off process groups.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

} // namespace TPartFile

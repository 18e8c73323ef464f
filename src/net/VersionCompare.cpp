#include "net/VersionCompare.h"

#include <QStringList>

namespace {

QStringList VersionParts(QString text)
{
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text.split(QLatin1Char('.'));
}

} // namespace

bool IsNewVersion(const QString& server, const QString& local)
{
    const QStringList ours = VersionParts(local), theirs = VersionParts(server);
    if (ours.size() != theirs.size())
        return false;
    for (qsizetype i = 0; i < theirs.size(); ++i) {
        const qlonglong a = theirs[i].toLongLong(), b = ours[i].toLongLong();
        if (a != b)
            return a > b;
    }
    return false;
}

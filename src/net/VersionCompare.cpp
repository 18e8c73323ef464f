/*
 * Compares dotted versions part by part as integers. FourParts pads a version to at least four
 * parts, so a short package version lines up with the four-part version of a program file.
 */
#include "net/VersionCompare.h"

#include <QStringList>

namespace {

QStringList VersionParts(QString text)
{
    // "1.2." gives ["1", "2"]; only one trailing dot is dropped.
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text.split(QLatin1Char('.'));
}

QString FourParts(const QString& text)
{
    QStringList parts = VersionParts(text.trimmed());
    // Versions are padded, never cut: "1.2.3.4.5" keeps five parts and then never compares as
    // newer than a four-part one.
    while (parts.size() < 4)
        parts.append(QStringLiteral("0"));
    return parts.join(QLatin1Char('.'));
}

} // namespace

bool IsNewVersion(const QString& server, const QString& local)
{
    const QStringList ours = VersionParts(local), theirs = VersionParts(server);
    if (ours.size() != theirs.size())
        return false;
    for (qsizetype i = 0; i < theirs.size(); ++i) {
        // toLongLong gives 0 for a part that is not a number.
        const qlonglong a = theirs[i].toLongLong(), b = ours[i].toLongLong();
        if (a != b)
            return a > b;
    }
    return false;
}

bool IsNewerProgram(const QString& offered, const QString& current)
{
    return IsNewVersion(FourParts(offered), FourParts(current));
}

bool IsSameProgramVersion(const QString& a, const QString& b)
{
    const QString first = FourParts(a), second = FourParts(b);
    return !IsNewVersion(first, second) && !IsNewVersion(second, first) &&
           VersionParts(first).size() == VersionParts(second).size();
}

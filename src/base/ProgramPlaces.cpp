/*
 * Resolves every folder and file path the program reads or writes, choosing between the program
 * folder and the user's XDG folders. Packaged() tests for the marker file in GetAppPath() on each
 * call, so every path function follows the install as it is at that moment. XdgFolder builds an
 * XDG location from an environment variable or a home default, and UserOrProgramFolder picks
 * between it and GetAppPath() for the folders the program writes. Store lookups prefer the user's
 * own store over the shipped one only in a packaged install.
 */
#include "base/ProgramPlaces.h"

#include "base/BuiltinSettings.h"
#include "base/PubUnit.h"

#include <QDir>
#include <QFileInfo>

namespace {

// An XDG base folder: the variable when it holds an absolute path (XDG base directories ignore a
// relative one), else the default under the home folder; with "vorka/" appended.
QString XdgFolder(const char* variable, const QString& homeDefault)
{
    QString base = QString::fromLocal8Bit(qgetenv(variable));
    // An unset variable gives an empty string. A relative value such as XDG_CONFIG_HOME=cfg also
    // falls back, here to ~/.config.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QLatin1Char('/') + homeDefault;
    // cleanPath drops any trailing '/', so AddPathDelim adds exactly one before "vorka/".
    return AddPathDelim(QDir::cleanPath(base)) + QStringLiteral("vorka/");
}

QString UserOrProgramFolder(const char* variable, const QString& homeDefault)
{
    return ProgramPlaces::Packaged() ? XdgFolder(variable, homeDefault) : GetAppPath();
}

} // namespace

namespace ProgramPlaces {

bool Packaged()
{
    return QFileInfo(GetAppPath() + QLatin1String(kPackageMarker)).isFile();
}

QString SettingsFolder()
{
    return UserOrProgramFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString LogFolder()
{
    return UserOrProgramFolder("XDG_STATE_HOME", QStringLiteral(".local/state"));
}

QString WorkFolder()
{
    return UserOrProgramFolder("XDG_CACHE_HOME", QStringLiteral(".cache"));
}

QString UserDataFolder()
{
    return XdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString FetchedProgramsFolder()
{
    return Packaged() ? UserDataFolder() : GetAppPath();
}

QString ProgramFile(const QString& name)
{
    const QString configured = BuiltinSettings::Value(Builtin::ProgramDir);
    if (!configured.trimmed().isEmpty())
        return AddPathDelim(QDir::cleanPath(QDir(configured).absolutePath())) + name;
    // Resolved through /proc/self/exe rather than GetAppPath, so the AppDir setting does not move
    // the companion programs.
    const QString running = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return AddPathDelim(QFileInfo(running).absolutePath()) + name;
}

QString ShippedStorePath(const QString& name)
{
    return GetAppPath() + QStringLiteral("Data/") + name;
}

QString UserStorePath(const QString& name)
{
    return UserDataFolder() + name;
}

QString StorePath(const QString& name)
{
    if (Packaged() && QFileInfo(UserStorePath(name)).isFile())
        return UserStorePath(name);
    return ShippedStorePath(name);
}

QString SegmentCopyPath(const QString& storePath)
{
    const QString copy = storePath + QStringLiteral(".segments");
    // Only a packaged install's store lying under the program folder is redirected. A user store
    // or any other path keeps its copy beside it.
    if (!Packaged() || !QFileInfo(storePath).absoluteFilePath().startsWith(GetAppPath()))
        return copy;
    return WorkFolder() + QFileInfo(copy).fileName();
}

} // namespace ProgramPlaces

#include "app/TAppSettings.h"

#include "app/TDesktopLauncher.h"
#include "base/ProgramPlaces.h"
#include "base/PubUnit.h"
#include "base/TIniFile.h"
#include "base/TRegistryFile.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <exception>

namespace {

const QString kSection = QStringLiteral("config");

QString& ContactCodeValue()
{
    static QString code;
    return code;
}

// The log is a help, not a duty: a log that cannot be written loses the line.
void LogQuietly(const QString& text)
{
    try {
        WriteLog(text);
    } catch (const std::exception&) {
    }
}

bool& StrictNumbersValue()
{
    static bool strict = false;
    return strict;
}

} // namespace

QString TAppSettings::FilePath()
{
    return ProgramPlaces::SettingsFolder() + QStringLiteral("vorka.cfg");
}

QString TAppSettings::ContactCode()
{
    return ContactCodeValue();
}

QString TAppSettings::LauncherIcon()
{
    // The package puts the icon into the desktop's icon theme; a program folder carries it as a file.
    if (ProgramPlaces::Packaged())
        return QStringLiteral("vorka");
    return GetAppPath() + QStringLiteral("vorka.png");
}

bool TAppSettings::StrictNumbers()
{
    return StrictNumbersValue();
}

QString TAppSettings::ProgramFile()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

void TAppSettings::LoadSettings(const QString& appName)
{
    TIniFile settings(FilePath());
    ContactCodeValue() = settings.ReadString(kSection, QStringLiteral("p"), QString());
    StrictNumbersValue() = settings.ReadBool(kSection, QStringLiteral("strictnumbers"), false);
    if (!settings.ReadBool(kSection, QStringLiteral("first"), false)) {
        // A desktop that takes no launcher (read-only, a file in its place) must not keep the program
        // from starting: the reason goes to the log and the next start tries again.
        try {
            CreateDesktopShortcut(appName);
            settings.WriteBool(kSection, QStringLiteral("first"), true);
        } catch (const std::exception& error) {
            LogQuietly(QString::fromUtf8(error.what()));
        }
    }
    RecordInstallPath();
}

void TAppSettings::CreateDesktopShortcut(const QString& appName)
{
    TDesktopLauncher::CreateShortcut(ProgramFile(), QString(), TDesktopLauncher::LauncherPath(appName),
                                     appName, LauncherIcon());
}

void TAppSettings::RecordInstallPath()
{
    const QString key = TRegistryFile::ProgramKey(QStringLiteral("vorka"));
    const QString program = ProgramFile();
    try {
        if (TRegistryFile::ReadString(key, QStringLiteral("install")) != program)
            TRegistryFile::WriteString(key, QStringLiteral("install"), program);
    } catch (const std::exception&) {
        // Other programs only read this as a hint; the program works without it.
    }
}

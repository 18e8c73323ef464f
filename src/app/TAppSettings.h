#pragma once

#include <QString>

// The settings file vorka.cfg (in the program folder; for a packaged install in the user's XDG config
// folder), the first-run desktop launcher and the record of where the program is installed, all done
// once at start-up by LoadSettings.
class TAppSettings {
public:
    static QString FilePath();
    // The contact code ("p" of section "config"), read by LoadSettings; empty until then.
    static QString ContactCode();
    // Numbers only as 11 plain digits ("strictnumbers=1" in section "config"), read by LoadSettings; false
    // until then.
    static bool StrictNumbers();

    // Reads the settings; on the first run makes the desktop launcher named `appName` and then marks
    // the first run done; records the install path. A launcher that cannot be made is written to the
    // log and leaves the first-run mark unset, so the next start tries again.
    static void LoadSettings(const QString& appName);
    static void CreateDesktopShortcut(const QString& appName);
    // Writes the running program's path as "install" under the program's registry key when it differs.
    // Failures are ignored.
    static void RecordInstallPath();
    // The launcher's icon: the icon theme's "vorka" for a packaged install, else vorka.png in the
    // program folder.
    static QString LauncherIcon();
    // The full path of the running program file.
    static QString ProgramFile();
};

#pragma once

#include <QString>

// The program's launcher on the user's desktop: a freedesktop ".desktop" file in the XDG desktop
// folder that starts a program file with the program's folder as its working folder.
class TDesktopLauncher {
public:
    // The XDG desktop folder (XDG_DESKTOP_DIR, else ~/Desktop), with a trailing '/'.
    static QString DesktopFolder();
    // The launcher file that carries this name on the desktop.
    static QString LauncherPath(const QString& name);
    // Writes `linkFile` (replacing an existing one) so that it starts `target` with `arguments`,
    // working in the folder of `target`, described by `description`, shown with `icon` (an icon theme
    // name or an absolute file path; none when empty). Does nothing unless `linkFile`
    // ends in ".desktop" (any case). Makes the desktop folder when it is missing. Throws
    // std::runtime_error with a readable reason when the file cannot be written.
    static void CreateShortcut(const QString& target, const QString& arguments, const QString& linkFile,
                               const QString& description, const QString& icon);
    // The launcher text itself.
    static QString LauncherText(const QString& target, const QString& arguments, const QString& description,
                                const QString& icon);
};

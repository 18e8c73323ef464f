/*
 * Builds a freedesktop launcher file and writes it to disk. LauncherText composes the entry text:
 * each value gets the general string escapes, and the Exec value is first quoted argument by
 * argument. CreateShortcut writes that text through a QSaveFile, so the file appears whole or not
 * at all, and then adds the execute bits. DesktopFolder and LauncherPath give the usual place for
 * the file. Every failure leaves through Fail as a std::runtime_error.
 */
#include "app/TDesktopLauncher.h"

#include "base/PubUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace {

// General escapes of a desktop-entry string value.
QString EscapeString(const QString& text)
{
    // Each character is handled once, so a backslash added for one escape is never escaped again
    // in this pass; "a\b" becomes "a\\b".
    QString out;
    for (QChar ch : text) {
        if (ch == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (ch == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (ch == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (ch == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += ch;
    }
    return out;
}

// One argument of an Exec line: quoted with the characters that need it escaped, and '%' doubled so no
// field code is taken from a file name.
QString QuoteExecArgument(const QString& argument)
{
    // For example, say "hi" 5% becomes "say \"hi\" 5%%".
    QString quoted = QStringLiteral("\"");
    for (QChar ch : argument) {
        if (ch == QLatin1Char('"') || ch == QLatin1Char('`') || ch == QLatin1Char('$') ||
            ch == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (ch == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += ch;
    }
    return quoted + QLatin1Char('"');
}

[[noreturn]] void Fail(const QString& path, const QString& reason)
{
    // The message names the launcher path and the reason given by the caller or by Qt.
    throw std::runtime_error(QStringLiteral("无法在桌面创建快捷方式 %1：%2").arg(path, reason).toStdString());
}

} // namespace

QString TDesktopLauncher::DesktopFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // When Qt reports no desktop location, ~/Desktop is used.
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/Desktop");
    // LauncherPath appends the name directly after this result.
    return AddPathDelim(folder);
}

QString TDesktopLauncher::LauncherPath(const QString& name)
{
    return DesktopFolder() + name + QStringLiteral(".desktop");
}

QString TDesktopLauncher::LauncherText(const QString& target, const QString& arguments,
                                       const QString& description, const QString& icon)
{
    QString exec = QuoteExecArgument(target);
    // The whole arguments string becomes one quoted argument, so "a b" reaches the program as a
    // single argument that contains a space.
    if (!arguments.isEmpty())
        exec += QLatin1Char(' ') + QuoteExecArgument(arguments);
    const QString name = QFileInfo(target).fileName();
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    // Name falls back to the target's file name when there is no description; Comment is written
    // even when it is empty.
    text += QStringLiteral("Name=") + EscapeString(description.isEmpty() ? name : description) +
            QLatin1Char('\n');
    text += QStringLiteral("Comment=") + EscapeString(description) + QLatin1Char('\n');
    // The backslashes added by the quoting are doubled here, because the general escapes go on top
    // of the Exec quoting: a target of /a$b is written as "/a\\$b".
    text += QStringLiteral("Exec=") + EscapeString(exec) + QLatin1Char('\n');
    text += QStringLiteral("Path=") + EscapeString(QFileInfo(target).absolutePath()) + QLatin1Char('\n');
    if (!icon.isEmpty())
        text += QStringLiteral("Icon=") + EscapeString(icon) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    return text;
}

void TDesktopLauncher::CreateShortcut(const QString& target, const QString& arguments,
                                      const QString& linkFile, const QString& description,
                                      const QString& icon)
{
    // Any other name is ignored silently: no file is written and nothing is thrown.
    if (!linkFile.endsWith(QStringLiteral(".desktop"), Qt::CaseInsensitive))
        return;
    const QString folder = QFileInfo(linkFile).absolutePath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        Fail(linkFile, QStringLiteral("无法创建文件夹 %1").arg(folder));
    QSaveFile file(linkFile);
    if (!file.open(QIODevice::WriteOnly))
        Fail(linkFile, file.errorString());
    file.write(LauncherText(target, arguments, description, icon).toUtf8());
    // Until commit, an existing launcher with this name is left untouched.
    if (!file.commit())
        Fail(linkFile, file.errorString());
    // Desktops start only launchers that are marked executable.
    QFile::setPermissions(linkFile,
                          QFile::permissions(linkFile) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

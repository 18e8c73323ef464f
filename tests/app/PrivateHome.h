#pragma once

// A private home for one test: HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and the program folder all point
// into a fresh temporary folder, so tests never touch the user's own files.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

class PrivateHome {
public:
    PrivateHome()
    {
        for (const char* sub : {"home", "config", "run", "app"})
            QDir(root.path()).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(Path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("HOME", Path("home").toUtf8());
        qputenv("XDG_CONFIG_HOME", Path("config").toUtf8());
        qputenv("XDG_RUNTIME_DIR", Path("run").toUtf8());
        qputenv("VORKA_APP_DIR", Path("app").toUtf8());
        qunsetenv("XDG_DESKTOP_DIR");
    }

    QString Path(const char* sub) const { return root.path() + QLatin1Char('/') + QString::fromLatin1(sub); }
    QString Desktop() const { return Path("home") + QStringLiteral("/Desktop"); }
    QString Registry() const { return Path("config") + QStringLiteral("/tamblore/registry.ini"); }
    QString Settings() const { return Path("app") + QStringLiteral("/vorka.cfg"); }

    static QString ReadText(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    static void WriteText(const QString& path, const QString& text)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toUtf8());
    }

    QTemporaryDir root;
};

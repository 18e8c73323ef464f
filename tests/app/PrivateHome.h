#pragma once

// A private home for one test: HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and the program folder all point
// into a fresh temporary folder, so tests never touch the user's own files. The program folder has the
// LibreOffice bridge and a segment store (Data/hddata.db): a small one of a few segments that loads at
// once, or the build's real one. The test program's loopback site serves a configuration document that
// offers no update, so the program started in it goes on working.

#include "ConfigSite.h"
#include "engine/TDataManager.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

class PrivateHome {
public:
    enum class Store { Small, Real };

    explicit PrivateHome(Store store = Store::Small)
    {
        for (const char* sub : {"home", "config", "run", "app"})
            QDir(root.path()).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(Path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("HOME", Path("home").toUtf8());
        qputenv("XDG_CONFIG_HOME", Path("config").toUtf8());
        qputenv("XDG_RUNTIME_DIR", Path("run").toUtf8());
        qputenv("VORKA_APP_DIR", Path("app").toUtf8());
        qunsetenv("XDG_DESKTOP_DIR");
        site.Reset();
        site.ServeDocument(QString::fromUtf8(ConfigSite::NoUpdate));
        QFile::link(QStringLiteral(VORKA_BIN_DIR "/vorka_bridge.py"), Path("app") + "/vorka_bridge.py");
        QFile::link(store == Store::Real ? QStringLiteral(VORKA_BIN_DIR "/Data") : SmallStoreFolder(),
                    Path("app") + "/Data");
    }

    // The segments of the small store: number, province, city, card.
    static QList<QStringList> SmallStoreSegments()
    {
        return {{"1380013", "北京", "北京", "中国移动"},
                {"1391234", "江苏", "南京", "中国移动"},
                {"1861234", "上海", "上海", "中国联通"},
                {"1500000", "广东", "广州", "中国移动"}};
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
    ConfigSite& site = ConfigSite::Shared();

private:
    // Made once per test program and shared by its tests, read only.
    static QString SmallStoreFolder()
    {
        static QTemporaryDir dir;
        static const bool made = [] {
            QDir(dir.path()).mkpath("Data");
            auto store =
                TDataManager::OpenFile(dir.path() + "/Data/hddata.db", TDataManager::StoreKeyLength());
            bool ok =
                store->ExecSql("create table tbl_mob (province text, city text, number text, card text)");
            for (const QStringList& segment : SmallStoreSegments()) {
                ok = ok && store->ExecSql("insert into tbl_mob values (?, ?, ?, ?)",
                                          {segment[1], segment[2], segment[0], segment[3]});
            }
            return ok;
        }();
        Q_ASSERT(made);
        return dir.path() + "/Data";
    }
};

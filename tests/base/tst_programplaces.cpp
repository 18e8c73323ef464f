/*
 * Checks where the program keeps its files for its two kinds of install. In a program-folder
 * install everything stays under VORKA_APP_DIR and SelfUpdates() is true. A packaged install is
 * recognised by a marker file in that folder; its settings, logs, work files, fetched programs and
 * user store then go to the XDG folders, or to their defaults under HOME. init points every one of
 * those variables at a subfolder of a fresh temporary folder, so each ProgramPlaces answer can be
 * compared with a fixed path built by Sub. cleanup drops the variables and turns logging off
 * again.
 */
#include "base/ProgramPlaces.h"
#include "base/PubUnit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Where a program-folder install and a packaged install keep their files. Every test gets its own
// program folder (VORKA_APP_DIR), home and XDG folders.
class TestProgramPlaces : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void folders_data();
    void folders();
    void userStorePreferred_data();
    void userStorePreferred();
    void segmentCopy_data();
    void segmentCopy();
    void logGoesToStateFolder();

private:
    QString Sub(const QString& name) const { return dir_->path() + QLatin1Char('/') + name; }
    void MakePackaged() const;
    static void Touch(const QString& path);

    std::unique_ptr<QTemporaryDir> dir_;
};

void TestProgramPlaces::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    // app/Data holds the shipped store; the other five folders stand for HOME and the four XDG
    // folders.
    for (const char* sub : {"app/Data", "home", "config", "state", "cache", "data"})
        QDir(dir_->path()).mkpath(QString::fromLatin1(sub));
    qputenv("VORKA_APP_DIR", Sub("app").toUtf8());
    qputenv("HOME", Sub("home").toUtf8());
    qputenv("XDG_CONFIG_HOME", Sub("config").toUtf8());
    qputenv("XDG_STATE_HOME", Sub("state").toUtf8());
    qputenv("XDG_CACHE_HOME", Sub("cache").toUtf8());
    qputenv("XDG_DATA_HOME", Sub("data").toUtf8());
}

void TestProgramPlaces::cleanup()
{
    for (const char* name :
         {"VORKA_APP_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        qunsetenv(name);
    // WriteLog depends on the global LogEnabled, so a test that turns it on must not leave it on
    // for the tests that follow.
    LogEnabled = false;
    dir_.reset();
}

void TestProgramPlaces::MakePackaged() const
{
    // With this empty file in the program folder, Packaged() answers true, as the packaged rows
    // below require.
    Touch(Sub("app/") + QLatin1String(ProgramPlaces::kPackageMarker));
}

void TestProgramPlaces::Touch(const QString& path)
{
    QFile file(path);
    // A failed QVERIFY only returns from Touch; the calling test goes on, and its later
    // comparisons then report the miss.
    QVERIFY(file.open(QIODevice::WriteOnly));
}

void TestProgramPlaces::folders_data()
{
    QTest::addColumn<bool>("packaged");
    QTest::addColumn<bool>("xdgSet"); // false: the XDG variables are unset, or relative and so ignored
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("logs");
    QTest::addColumn<QString>("work");
    QTest::addColumn<QString>("fetched");
    // A program-folder install keeps all four folders in app/, whatever the XDG variables hold.
    QTest::newRow("program folder") << false << true << "app/"
                                    << "app/"
                                    << "app/"
                                    << "app/";
    QTest::newRow("program folder, no XDG") << false << false << "app/"
                                            << "app/"
                                            << "app/"
                                            << "app/";
    QTest::newRow("packaged") << true << true << "config/vorka/"
                              << "state/vorka/"
                              << "cache/vorka/"
                              << "data/vorka/";
    // With no usable XDG variable, a packaged install falls back to .config, .local/state, .cache
    // and .local/share under HOME, each with a vorka subfolder.
    QTest::newRow("packaged, XDG defaults") << true << false << "home/.config/vorka/"
                                            << "home/.local/state/vorka/"
                                            << "home/.cache/vorka/"
                                            << "home/.local/share/vorka/";
}

void TestProgramPlaces::folders()
{
    QFETCH(bool, packaged);
    QFETCH(bool, xdgSet);
    QFETCH(QString, settings);
    QFETCH(QString, logs);
    QFETCH(QString, work);
    QFETCH(QString, fetched);
    if (packaged)
        MakePackaged();
    if (!xdgSet) {
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_CACHE_HOME");
        // A relative path and an empty value must count as unset, the same as the two variables
        // removed above.
        qputenv("XDG_STATE_HOME", "relative/state");
        qputenv("XDG_DATA_HOME", "");
    }
    QCOMPARE(ProgramPlaces::Packaged(), packaged);
    // Self-updating is on exactly when the install is not packaged.
    QCOMPARE(ProgramPlaces::SelfUpdates(), !packaged);
    QCOMPARE(ProgramPlaces::SettingsFolder(), Sub(settings));
    QCOMPARE(ProgramPlaces::LogFolder(), Sub(logs));
    QCOMPARE(ProgramPlaces::WorkFolder(), Sub(work));
    QCOMPARE(ProgramPlaces::FetchedProgramsFolder(), Sub(fetched));
}

void TestProgramPlaces::userStorePreferred_data()
{
    QTest::addColumn<bool>("packaged");
    QTest::addColumn<bool>("userStore");
    QTest::addColumn<QString>("store");
    QTest::newRow("program folder") << false << false << "app/Data/hddata.db";
    // A program-folder install uses its own Data folder even when a user store exists.
    QTest::newRow("program folder ignores a user store") << false << true << "app/Data/hddata.db";
    QTest::newRow("packaged, shipped store") << true << false << "app/Data/hddata.db";
    // Only a packaged install prefers the store in the user's data folder, and only once that file
    // exists.
    QTest::newRow("packaged, user's import") << true << true << "data/vorka/hddata.db";
}

void TestProgramPlaces::userStorePreferred()
{
    QFETCH(bool, packaged);
    QFETCH(bool, userStore);
    QFETCH(QString, store);
    if (packaged)
        MakePackaged();
    if (userStore) {
        QDir().mkpath(Sub("data/vorka"));
        Touch(Sub("data/vorka/hddata.db"));
    }
    QCOMPARE(ProgramPlaces::StorePath("hddata.db"), Sub(store));
    // In all four rows, ShippedStorePath names the store in the program folder's Data, whichever
    // store StorePath picks.
    QCOMPARE(ProgramPlaces::ShippedStorePath("hddata.db"), Sub("app/Data/hddata.db"));
}

void TestProgramPlaces::segmentCopy_data()
{
    QTest::addColumn<bool>("packaged");
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("copy");
    QTest::newRow("program folder") << false << "app/Data/hddata.db"
                                    << "app/Data/hddata.db.segments";
    // The shipped store of a packaged install gets its segment copy in the cache folder; every
    // other store keeps its copy beside it, with .segments appended to its name.
    QTest::newRow("packaged, shipped store") << true << "app/Data/hddata.db"
                                             << "cache/vorka/hddata.db.segments";
    QTest::newRow("packaged, user store") << true << "data/vorka/hddata.db"
                                          << "data/vorka/hddata.db.segments";
    // A store outside the known folders keeps its copy beside it, even in a packaged install.
    QTest::newRow("packaged, store elsewhere") << true << "x/s.db"
                                               << "x/s.db.segments";
}

void TestProgramPlaces::segmentCopy()
{
    QFETCH(bool, packaged);
    QFETCH(QString, store);
    QFETCH(QString, copy);
    if (packaged)
        MakePackaged();
    QCOMPARE(ProgramPlaces::SegmentCopyPath(Sub(store)), Sub(copy));
}

void TestProgramPlaces::logGoesToStateFolder()
{
    MakePackaged();
    LogEnabled = true;
    QVERIFY(WriteLog("one line"));
    QFile log(Sub("state/vorka/logs.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // A line is written as a prefix, then " : ", then the text, ending in CR LF.
    QVERIFY(log.readAll().endsWith(" : one line\r\n"));
    // In a packaged install nothing is logged into the program folder.
    QVERIFY(!QFile::exists(Sub("app/logs.txt")));
}

QTEST_GUILESS_MAIN(TestProgramPlaces)
#include "tst_programplaces.moc"

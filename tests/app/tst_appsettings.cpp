/*
 * Qt Test cases for reading and writing ini files, loading the program's settings on start,
 * writing the desktop launcher and recording the install path. Each case first builds a
 * PrivateHome, so the environment points into a fresh temporary folder. It then calls the code
 * under test and checks the files left behind. Data-driven cases pair a _data function, which adds
 * columns and rows, with a test that fetches those columns by name.
 */
#include "PrivateHome.h"

#include "app/TAppSettings.h"
#include "app/TDesktopLauncher.h"
#include "base/PubUnit.h"
#include "base/TIniFile.h"
#include "base/TRegistryFile.h"

#include <QFileInfo>
#include <QtTest>

#include <stdexcept>

class TestAppSettings : public QObject {
    Q_OBJECT
private slots:
    void integerRules_data();
    void integerRules();
    void iniWriteKeepsTheRest();
    void loadSettings_data();
    void loadSettings();
    void launcherFailureIsLogged();
    void installKinds_data();
    void installKinds();
    void launcherText_data();
    void launcherText();
    void launcherOnlyForDesktopFiles();
    void installPathRecorded();
};

void TestAppSettings::integerRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("integer"); // read with fallback -7
    QTest::addColumn<bool>("flag");   // read with fallback false
    QTest::newRow("one") << "1" << 1 << true;
    QTest::newRow("zero") << "0" << 0 << false;
    QTest::newRow("hex 0x1") << "0x1" << 1 << true;
    QTest::newRow("hex 0X1F") << "0X1F" << 31 << true;
    // A leading $ reads as hexadecimal just like 0x, so $10 is 16.
    QTest::newRow("hex $10") << "$10" << 16 << true;
    QTest::newRow("hex zero") << "0x0" << 0 << false;
    // The 32 bits are expected to come back as a signed int, -1, rather than be rejected like the
    // too-large decimal below.
    QTest::newRow("all bits") << "0xFFFFFFFF" << -1 << true;
    QTest::newRow("negative") << "-1" << -1 << true;
    QTest::newRow("blanks around") << "  2  " << 2 << true;
    // A flag is true just where the text is a valid nonzero number; text that is not a number
    // gives both fallbacks, -7 and false.
    QTest::newRow("yes is no integer") << "yes" << -7 << false;
    QTest::newRow("empty") << "" << -7 << false;
    QTest::newRow("bare 0x") << "0x" << -7 << false;
    QTest::newRow("bare $") << "$" << -7 << false;
    QTest::newRow("too large") << "99999999999" << -7 << false;
    QTest::newRow("fraction") << "1.5" << -7 << false;
    QTest::newRow("double prefix") << "$0x1" << -7 << false;
}

void TestAppSettings::integerRules()
{
    QFETCH(QString, text);
    QFETCH(int, integer);
    QFETCH(bool, flag);
    // A fresh home for each row, so no row sees another row's settings file.
    PrivateHome home;
    PrivateHome::WriteText(home.Settings(), QStringLiteral("[config]\nfirst=%1\n").arg(text));
    TIniFile ini(home.Settings());
    QCOMPARE(ini.ReadInteger("config", "first", -7), integer);
    QCOMPARE(ini.ReadBool("config", "first", false), flag);
}

void TestAppSettings::iniWriteKeepsTheRest()
{
    PrivateHome home;
    const QString path = home.Path("app") + "/x.ini";
    // Mixed-case sections and keys, a comment, a blank line, spaces around = and a quoted value,
    // to check that lookups ignore case and that writes change only what they must.
    PrivateHome::WriteText(path, "; note\n[a]\nk=1\n\n[B]\nx = \"quoted value\"\n");
    TIniFile ini(path);
    // Section b and key X find [B] and x, so names match regardless of case, and the quotes are
    // stripped from the value.
    QCOMPARE(ini.ReadString("b", "X", "-"), QString("quoted value"));
    ini.WriteString("b", "y", "2");
    ini.WriteString("A", "K", "3");
    ini.WriteString("new", "z", "4");
    // Expected: k keeps its place and the file's own casing with the new value 3, y is appended at
    // the end of [B], and the new section comes last after a blank line; the comment and blank
    // line survive.
    QCOMPARE(PrivateHome::ReadText(path),
             QString("; note\n[a]\nk=3\n\n[B]\nx = \"quoted value\"\ny=2\n\n[new]\nz=4\n"));
}

void TestAppSettings::loadSettings_data()
{
    QTest::addColumn<QString>("settings"); // "-" for no file
    QTest::addColumn<bool>("launcherMade");
    QTest::addColumn<QString>("contactCode");
    QTest::addColumn<bool>("strictNumbers");
    QTest::newRow("no file") << "-" << true << "" << false;
    // first=0x1 counts as an earlier run, so no launcher is made; p supplies the contact code.
    QTest::newRow("first=0x1") << "[config]\nfirst=0x1\np=k42\n" << false << "k42" << false;
    QTest::newRow("first=yes") << "[config]\nfirst=yes\n" << true << "" << false;
    QTest::newRow("first=0") << "[config]\np=abc\nfirst=0\n" << true << "abc" << false;
    QTest::newRow("names in any case") << "[CONFIG]\nFIRST=1\nP=x\nStrictNumbers=1\n" << false << "x" << true;
    QTest::newRow("strict numbers off") << "[config]\nfirst=1\nstrictnumbers=0\n" << false << "" << false;
}

void TestAppSettings::loadSettings()
{
    QFETCH(QString, settings);
    QFETCH(bool, launcherMade);
    QFETCH(QString, contactCode);
    QFETCH(bool, strictNumbers);
    PrivateHome home;
    // The row "-" writes no settings file, so LoadSettings starts from nothing.
    if (settings != "-")
        PrivateHome::WriteText(home.Settings(), settings);

    // The argument names the launcher file, abc.def.desktop, and its Comment line, as checked
    // below.
    TAppSettings::LoadSettings("abc.def");

    const QString launcher = home.Desktop() + "/abc.def.desktop";
    QCOMPARE(QFileInfo::exists(launcher), launcherMade);
    QCOMPARE(TAppSettings::ContactCode(), contactCode);
    QCOMPARE(TAppSettings::StrictNumbers(), strictNumbers);
    // Whatever the row, the first-run flag is set afterwards and the program's path is recorded
    // under its registry key.
    QVERIFY(TIniFile(home.Settings()).ReadBool("config", "first", false));
    QCOMPARE(TIniFile(home.Registry()).ReadString("SOFTWARE\\tamblore\\vorka", "install", ""),
             TAppSettings::ProgramFile());
    if (launcherMade) {
        const QString text = PrivateHome::ReadText(launcher);
        QVERIFY(text.contains("Comment=abc.def\n"));
        QVERIFY(text.contains("Path=" + QFileInfo(TAppSettings::ProgramFile()).absolutePath() + "\n"));
        QVERIFY(QFileInfo(launcher).permissions() & QFile::ExeOwner);
    }
}

void TestAppSettings::launcherFailureIsLogged()
{
    PrivateHome home;
    // A plain file where the Desktop folder should be makes writing the launcher fail.
    PrivateHome::WriteText(home.Desktop(), "a file where the desktop folder should be");
    // Logging is on only around the call, so the failure is written to logs.txt in the program
    // folder.
    LogEnabled = true;
    TAppSettings::LoadSettings("vorka");
    LogEnabled = false;
    // The first run is not marked done, so the next start tries again; the rest still happens.
    QVERIFY(!TIniFile(home.Settings()).ReadBool("config", "first", false));
    QCOMPARE(TIniFile(home.Registry()).ReadString("SOFTWARE\\tamblore\\vorka", "install", ""),
             TAppSettings::ProgramFile());
    const QString log = PrivateHome::ReadText(home.Path("app") + "/logs.txt");
    // The log names the launcher path that could not be written.
    QVERIFY2(log.contains(home.Desktop() + "/vorka.desktop"), qPrintable(log));
}

void TestAppSettings::installKinds_data()
{
    QTest::addColumn<bool>("packaged");
    QTest::newRow("program folder") << false;
    QTest::newRow("packaged") << true;
}

void TestAppSettings::installKinds()
{
    QFETCH(bool, packaged);
    PrivateHome home;
    const QString app = home.Path("app") + "/";
    // An empty vorka-packaged file in the program folder marks a packaged install.
    if (packaged)
        PrivateHome::WriteText(app + "vorka-packaged", "");
    // Listed before loading, so the packaged case can show that nothing was added to the program
    // folder.
    const QStringList before = QDir(app).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    TAppSettings::LoadSettings("vorka");
    // The settings live in the program folder, or for a packaged install in the user's config folder;
    // the launcher shows the program folder's icon file, or the icon theme's.
    const QString settings = packaged ? home.Path("config") + "/vorka/vorka.cfg" : home.Settings();
    QCOMPARE(TAppSettings::FilePath(), settings);
    QVERIFY(TIniFile(settings).ReadBool("config", "first", false));
    const QString launcher = PrivateHome::ReadText(home.Desktop() + "/vorka.desktop");
    const QString icon = packaged ? QString("\nIcon=vorka\n") : "\nIcon=" + app + "vorka.png\n";
    QVERIFY2(launcher.contains(icon), qPrintable(launcher));
    if (packaged)
        QCOMPARE(QDir(app).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

void TestAppSettings::launcherText_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/opt/vorka/vorka"
                           << "Exec=\"/opt/vorka/vorka\"";
    QTest::newRow("blank") << "/opt/my tools/vorka"
                           << "Exec=\"/opt/my tools/vorka\"";
    // Inside the quoted Exec value, each of $, ` and " is written with two backslashes before it
    // in the file; the C++ literal doubles each of those again, hence four.
    QTest::newRow("shell characters") << "/opt/a$b`c\"d/vorka"
                                      << "Exec=\"/opt/a\\\\$b\\\\`c\\\\\"d/vorka\"";
    // A percent sign is doubled so the launcher does not read it as a field code such as %u.
    QTest::newRow("field code") << "/opt/100%u/vorka"
                                << "Exec=\"/opt/100%%u/vorka\"";
}

void TestAppSettings::launcherText()
{
    QFETCH(QString, target);
    QFETCH(QString, exec);
    // Split into lines so that each expected line must match a whole line.
    const QStringList lines = TDesktopLauncher::LauncherText(target, QString(), "vorka", "vorka").split('\n');
    QVERIFY2(lines.contains(exec), qPrintable(lines.join(" | ")));
    QVERIFY(lines.contains("[Desktop Entry]"));
    QVERIFY(lines.contains("Type=Application"));
}

void TestAppSettings::launcherOnlyForDesktopFiles()
{
    PrivateHome home;
    const QString lnk = home.Desktop() + "/vorka.lnk";
    // A path that does not end in .desktop gets no file at all.
    TDesktopLauncher::CreateShortcut("/opt/vorka/vorka", QString(), lnk, "vorka", "vorka");
    QVERIFY(!QFileInfo::exists(lnk));
    // The .desktop ending is matched regardless of case, and an existing file there is
    // overwritten.
    const QString upper = home.Desktop() + "/vorka.DESKTOP";
    PrivateHome::WriteText(upper, "old");
    TDesktopLauncher::CreateShortcut("/opt/vorka/vorka", QString(), upper, "vorka", "vorka");
    QVERIFY(PrivateHome::ReadText(upper).startsWith("[Desktop Entry]"));
}

void TestAppSettings::installPathRecorded()
{
    PrivateHome home;
    const QString key = TRegistryFile::ProgramKey("vorka");
    QCOMPARE(key, QString("SOFTWARE\\tamblore\\vorka"));
    // Two entries, so the other program's entry can be checked to survive the rewrite of this
    // program's stale path.
    PrivateHome::WriteText(home.Registry(), "[SOFTWARE\\tamblore\\other]\ninstall=/opt/other/other\n\n"
                                            "[SOFTWARE\\tamblore\\vorka]\ninstall=/old/place/vorka\n");

    // A moved program rewrites its entry and leaves the others alone.
    TAppSettings::RecordInstallPath();
    QCOMPARE(TRegistryFile::ReadString(key, "install"), TAppSettings::ProgramFile());
    QCOMPARE(TRegistryFile::ReadString(TRegistryFile::ProgramKey("other"), "install"),
             QString("/opt/other/other"));

    // The same place again leaves the file as it is.
    QFile file(home.Registry());
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The modification time is set three days back, so any rewrite would show as a newer time.
    const QDateTime old = QDateTime::currentDateTime().addDays(-3);
    QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    file.close();
    TAppSettings::RecordInstallPath();
    // Compared in whole seconds, so sub-second precision in the stored file time does not matter.
    QCOMPARE(QFileInfo(home.Registry()).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
}

// A main without a GUI application object, since these cases open no window.
QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"

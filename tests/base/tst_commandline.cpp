// Every program of the family answers --help and --version alike, and a wrong command line alike.

#include "base/VorkaVersion.h"

#include <QProcess>
#include <QtTest>

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void answersAlike_data();
    void answersAlike();
};

void TestCommandLine::answersAlike_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // the start of standard output
    QTest::addColumn<QString>("err"); // a part of standard error

    // One shared version string is expected from every program except the updater, whose line
    // carries its own fixed version.
    const QString version = VorkaVersion::Full();
    const QStringList programs{"vorka", "vorka-batch", "segdb", "vorka-site", "update", "vorka-companion"};
    for (const QString& program : programs) {
        // The window program prints its bare name and version, the updater a fixed line, and every
        // other program its name, "(vorka)" and the version; for segdb the line is "segdb (vorka)
        // " followed by that version.
        const QString line = program == "vorka"    ? "vorka " + version
                             : program == "update" ? QString("update (vorka) 1.0.0.1")
                                                   : program + " (vorka) " + version;
        // A --version row needs exit status 0 and standard output that starts with exactly that
        // line and a newline; its empty err matches any standard error, since every string
        // contains the empty one.
        QTest::addRow("%s --version", qPrintable(program))
            << program << QStringList{"--version"} << 0 << line + "\n"
            << QString();
        // An empty out makes the start-of-output check pass for any text, so help content is
        // judged only by the help check in answersAlike.
        QTest::addRow("%s --help", qPrintable(program))
            << program << QStringList{"--help"} << 0 << "" << QString();
        QTest::addRow("%s -h", qPrintable(program)) << program << QStringList{"-h"} << 0 << "" << QString();
    }
    // The window program lets Qt's own options through; the site answers after its command too.
    QTest::newRow("vorka: beside Qt's options")
        << "vorka" << QStringList{"-platform", "offscreen", "--version"} << 0 << "vorka " + version + "\n"
        << QString();
    QTest::newRow("site: a command's --help")
        << "vorka-site" << QStringList{"stop", "--help"} << 0 << "" << QString();
    // Each batch refusal is the program's name, the message, then a hint line naming --help, all
    // on standard error with status 2.
    const QString tryBatch = "vorka-batch: %1\nTry 'vorka-batch --help'.\n";
    QTest::newRow("batch: unknown option") << "vorka-batch" << QStringList{"--fast", "a.xlsx"} << 2 << ""
                                           << tryBatch.arg("unknown option --fast");
    QTest::newRow("batch: value missing") << "vorka-batch" << QStringList{"a.xlsx", "--sheet"} << 2 << ""
                                          << tryBatch.arg("--sheet needs a value");
    QTest::newRow("batch: no workbook")
        << "vorka-batch" << QStringList{"--dedupe"} << 2 << "" << tryBatch.arg("no workbook given");
    QTest::newRow("segdb: unknown option") << "segdb" << QStringList{"info", "--fast", "x.db"} << 2 << ""
                                           << "segdb: unknown option --fast\n";
    QTest::newRow("segdb: option of another command")
        << "segdb" << QStringList{"info", "--store", "x.db"} << 2 << ""
        << "segdb: unknown option --store\n";
    // err is matched as a part, so these rows give only a telling fragment of the message.
    QTest::newRow("segdb: unknown command") << "segdb" << QStringList{"frob"} << 2 << ""
                                            << "unknown command frob";
    QTest::newRow("segdb: no command") << "segdb" << QStringList{} << 2 << ""
                                       << "Try 'segdb --help'.";
    QTest::newRow("segdb: build without its sources")
        << "segdb" << QStringList{"build", "--mobile", "m"} << 2 << ""
        << "build needs --geo";
    QTest::newRow("site: unknown option") << "vorka-site" << QStringList{"stop", "--listen", "x"} << 2 << ""
                                          << "vorka-site: unknown option --listen";
    // Here --version follows the publish command, where it is that command's option taking a
    // value, so it is refused with status 2 instead of printing the version.
    QTest::newRow("site: publish's --version wants a value")
        << "vorka-site" << QStringList{"publish", "--version"} << 2 << ""
        << "--version needs a value";
    QTest::newRow("site: unknown command") << "vorka-site" << QStringList{"frob"} << 2 << ""
                                           << "unknown command frob";
    QTest::newRow("updater: unknown option") << "update" << QStringList{"--fast"} << 2 << ""
                                             << "update: unknown option";
}

void TestCommandLine::answersAlike()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Fixing the locale and dropping LANGUAGE keeps the programs' messages from following the
    // runner's language settings, so the compared texts stay the same.
    env.insert("LC_ALL", "C.UTF-8");
    env.remove("LANGUAGE");
    process.setProcessEnvironment(env);
    process.start(VORKA_BIN_DIR "/" + program, args);
    QVERIFY(process.waitForFinished(20000));
    const QString stdOut = QString::fromUtf8(process.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(process.readAllStandardError());
    // The failure message shows standard error, where a refused command line explains itself.
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == status,
             qPrintable(stdErr));
    // A refused command line prints nothing on standard output.
    QVERIFY2(status == 0 ? stdOut.startsWith(out) : stdOut.isEmpty(), qPrintable(stdOut));
    QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
    // Each help names both options, so the help text and the parser agree on them.
    if (args.value(0) == "--help" || args.value(0) == "-h") {
        QVERIFY2(stdOut.contains("-h, --help") && stdOut.contains("--version"), qPrintable(stdOut));
        QVERIFY(stdErr.isEmpty());
    }
}

// No window is needed: every row runs the programs as child processes.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"

/*
 * Exercises the free helpers of PubUnit one by one: cutting text around delimiters, filtering
 * digits, bounded random numbers, the program's own path and name, file size and version, message
 * boxes through a replaceable presenter, the shared log file, and stopping processes by name or
 * id. Most checks are data rows that pair an input with its expected result, including empty,
 * missing and out-of-range cases. The log tests point VORKA_APP_DIR at a temporary folder so that
 * logs.txt lands there, and they set LogEnabled themselves. The kill tests start real processes
 * from a renamed copy of /bin/sleep.
 */
#include "base/PubUnit.h"
#include "base/VorkaVersion.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <unistd.h>

class TestPubUnit : public QObject {
    Q_OBJECT
private slots:
    void addPathDelim_data();
    void addPathDelim();
    void digitsOnly_data();
    void digitsOnly();
    void copyBetween_data();
    void copyBetween();
    void afterLastChar_data();
    void afterLastChar();
    void beforeLastChar_data();
    void beforeLastChar();
    void randomUpTo_data();
    void randomUpTo();
    void randomUpToStaysInRange();
    void appPathAndExeName();
    void fileSize();
    void fileVersion_data();
    void fileVersion();
    void showMsgKinds_data();
    void showMsgKinds();
    void writeLogOffWritesNothing();
    void writeLogWholeLinesFromThreads();
    void writeLogUnwritableFileDoesNotThrow();
    void killProcessByNameAndId();
    void killUnknownProcessIsFalse();
};

void TestPubUnit::addPathDelim_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("folder") << "/opt/vorka"
                            << "/opt/vorka/";
    QTest::newRow("already") << "/opt/vorka/"
                             << "/opt/vorka/";
    // Text of only spaces is left as it is, as is empty text: neither gets a delimiter.
    QTest::newRow("blank") << "   "
                           << "   ";
    QTest::newRow("empty") << ""
                           << "";
}

void TestPubUnit::addPathDelim()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(AddPathDelim(in), out);
}

void TestPubUnit::digitsOnly_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("separators") << "138-0013 8000 x"
                                << "13800138000";
    QTest::newRow("no digits") << "abc - ."
                               << "";
    QTest::newRow("empty") << ""
                           << "";
    // Only ASCII 0 to 9 are kept; the two full-width digits are dropped, leaving just "8".
    QTest::newRow("full-width digits dropped") << QStringLiteral("１３8") << "8";
}

void TestPubUnit::digitsOnly()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(DigitsOnly(in), out);
}

void TestPubUnit::copyBetween_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("out");
    QTest::newRow("quoted program") << "\"/usr/bin/firefox\" -- \"%1\""
                                    << "/usr/bin/firefox";
    // Without an opening quote the result is empty, even though the text holds a program path.
    QTest::newRow("not quoted") << "/usr/bin/firefox %1"
                                << "";
    // Without a closing quote, everything after the opening one is returned, spaces included.
    QTest::newRow("no closing quote") << "run \"/usr/bin/fire fox"
                                      << "/usr/bin/fire fox";
}

void TestPubUnit::copyBetween()
{
    QFETCH(QString, text);
    QFETCH(QString, out);
    QCOMPARE(CopyBetween("\"", "\"", text), out);
}

void TestPubUnit::afterLastChar_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("ch");
    QTest::addColumn<QString>("out");
    QTest::newRow("file from path") << "/home/u/list.xlsx" << QChar('/') << "list.xlsx";
    QTest::newRow("extension") << "list.v2.xlsx" << QChar('.') << "xlsx";
    // When the character does not occur, the third argument is returned instead of the text.
    QTest::newRow("no dot gives default") << "README" << QChar('.') << "none";
    // A character in the last place gives an empty result, not the default.
    QTest::newRow("last char") << "dir/" << QChar('/') << "";
}

void TestPubUnit::afterLastChar()
{
    QFETCH(QString, text);
    QFETCH(QChar, ch);
    QFETCH(QString, out);
    QCOMPARE(AfterLastChar(text, ch, "none"), out);
}

void TestPubUnit::beforeLastChar_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("out");
    QTest::newRow("two dots") << "abc.def.exe"
                              << "abc.def";
    // Without a dot the whole text comes back, unlike AfterLastChar, which returns its default.
    QTest::newRow("no dot") << "vorka"
                            << "vorka";
    // A dot in the first place gives an empty result.
    QTest::newRow("leading dot") << ".hidden"
                                 << "";
}

void TestPubUnit::beforeLastChar()
{
    QFETCH(QString, text);
    QFETCH(QString, out);
    QCOMPARE(BeforeLastChar(text, '.'), out);
}

void TestPubUnit::randomUpTo_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("out");
    // For n of 1 or below, each of the 20 calls returns n itself, zero and negative values
    // included.
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("zero") << 0 << 0;
    QTest::newRow("negative") << -5 << -5;
}

void TestPubUnit::randomUpTo()
{
    QFETCH(int, n);
    QFETCH(int, out);
    for (int i = 0; i < 20; ++i)
        QCOMPARE(RandomUpTo(n), out);
}

void TestPubUnit::randomUpToStaysInRange()
{
    QSet<int> seen;
    // All 2000 draws from 1 to 6 must stay in range, and at least two different values must turn
    // up, to show the results vary.
    for (int i = 0; i < 2000; ++i) {
        const int value = RandomUpTo(6);
        QVERIFY(value >= 1 && value <= 6);
        seen.insert(value);
    }
    QVERIFY(seen.size() > 1);
}

void TestPubUnit::appPathAndExeName()
{
    // The test program's own file name, without its folder; the path ends in a slash, so joining
    // the two names the running file.
    QCOMPARE(GetExeName(), QStringLiteral("tst_pubunit"));
    QVERIFY(GetAppPath().endsWith('/'));
    QVERIFY(QFile::exists(GetAppPath() + GetExeName()));
}

void TestPubUnit::fileSize()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("f.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1234, 'x'));
    file.close();
    QCOMPARE(FileSizeOf(file.fileName()), 1234);
    // A missing file gives a size of 0, not an error.
    QCOMPARE(FileSizeOf(dir.filePath("missing")), 0);
}

void TestPubUnit::fileVersion_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("version");
    QTest::newRow("program carries its version")
        << QStringLiteral(VORKA_BIN_DIR "/vorka") << VorkaVersion::Full();
    QTest::newRow("file without note") << QCoreApplication::applicationFilePath() << "1.0.0.0";
    QTest::newRow("not a program") << QStringLiteral(VORKA_SOURCE_DIR "/CMakeLists.txt") << "1.0.0.0";
    QTest::newRow("missing") << "/nonexistent/file"
                             << "1.0.0.0";
}

void TestPubUnit::fileVersion()
{
    QFETCH(QString, path);
    QFETCH(QString, version);
    QCOMPARE(GetFileVer(path), version);
}

void TestPubUnit::showMsgKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("shown");
    QTest::newRow("information") << 1 << 0 << 0 << true;
    QTest::newRow("question OK") << 4 << IDOK << IDOK << true;
    QTest::newRow("question Cancel") << 4 << IDCANCEL << IDCANCEL << true;
    // An unknown kind shows nothing and returns 0, whatever the presenter would answer.
    QTest::newRow("unknown kind") << 9 << IDOK << 0 << false;
}

void TestPubUnit::showMsgKinds()
{
    QFETCH(int, kind);
    QFETCH(int, answer);
    QFETCH(int, result);
    QFETCH(bool, shown);
    bool called = false;
    QString seenText, seenCaption;
    int seenKind = 0;
    // The presenter stands in for the dialog: it records what ShowMsg hands it, and it answers
    // with the row's answer only for questions (kind 4).
    SetMessagePresenter([&](const QString& text, const QString& caption, quint8 k) -> int {
        called = true;
        seenText = text;
        seenCaption = caption;
        seenKind = k;
        return k == 4 ? answer : 0;
    });
    QCOMPARE(ShowMsg(QStringLiteral("确定要退出[vorka]吗？"), QStringLiteral("提示"), quint8(kind)), result);
    QCOMPARE(called, shown);
    if (shown) {
        QCOMPARE(seenText, QStringLiteral("确定要退出[vorka]吗？"));
        QCOMPARE(seenCaption, QStringLiteral("提示"));
        QCOMPARE(seenKind, kind);
    }
    // An empty function removes the presenter, so no later test calls into this test's captured
    // locals.
    SetMessagePresenter({});
}

void TestPubUnit::writeLogOffWritesNothing()
{
    QTemporaryDir dir;
    qputenv("VORKA_APP_DIR", dir.path().toUtf8());
    LogEnabled = false;
    WriteLog("nothing");
    // With logging off, not even an empty logs.txt is created.
    QVERIFY(!QFile::exists(dir.filePath("logs.txt")));
    qunsetenv("VORKA_APP_DIR");
}

void TestPubUnit::writeLogWholeLinesFromThreads()
{
    QTemporaryDir dir;
    qputenv("VORKA_APP_DIR", dir.path().toUtf8());
    LogEnabled = true;
    // 400 characters of U+5F55 take 1200 bytes in UTF-8, so each line is long enough to be split
    // if writes from the threads overlap.
    const QString longText = QString(400, QChar(0x5F55)); // Chinese text, many bytes per line
    QList<QThread*> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads write 50 lines each, 200 lines in all, without pausing.
        threads << QThread::create([&] {
            for (int i = 0; i < 50; ++i)
                WriteLog(longText);
        });
        threads.last()->start();
    }
    for (QThread* thread : threads) {
        thread->wait();
        delete thread;
    }
    LogEnabled = false;
    QFile file(dir.filePath("logs.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
    // No line may be lost or broken: there must be exactly 200 lines, each ending with the whole
    // text.
    QCOMPARE(lines.size(), 200);
    for (const QString& line : lines)
        QVERIFY(line.endsWith(" : " + longText));
    qunsetenv("VORKA_APP_DIR");
}

void TestPubUnit::writeLogUnwritableFileDoesNotThrow()
{
    QTemporaryDir dir;
    // A folder named logs.txt cannot be opened as a file, so every write to it fails.
    QVERIFY(QDir(dir.path()).mkdir("logs.txt")); // a folder where the file should be
    qputenv("VORKA_APP_DIR", dir.path().toUtf8());
    LogEnabled = true;
    // A failed write is reported by returning false, not by an exception.
    QVERIFY(!WriteLog("x"));
    LogEnabled = false;
    qunsetenv("VORKA_APP_DIR");
}

void TestPubUnit::killProcessByNameAndId()
{
    QTemporaryDir dir;
    // The copy gets a mixed-case name so that the lookup by name can be checked without case.
    const QString copy = dir.filePath("VorkaSleeper");
    QVERIFY(QFile::copy("/bin/sleep", copy));
    QProcess first, second;
    first.start(copy, {"30"});
    second.start(copy, {"30"});
    QVERIFY(first.waitForStarted() && second.waitForStarted());
    // One call ends both processes with that name, not just the first one found.
    QVERIFY(KillProcessByName("vorkasleeper")); // A-Z compared without case
    QVERIFY(first.waitForFinished(30000));
    QVERIFY(second.waitForFinished(30000));

    QProcess third;
    third.start(copy, {"30"});
    QVERIFY(third.waitForStarted());
    QVERIFY(KillProcessById(third.processId()));
    QVERIFY(third.waitForFinished(30000));
    // QProcess counts a process ended by a signal as CrashExit.
    QCOMPARE(third.exitStatus(), QProcess::CrashExit); // ended by a signal
}

void TestPubUnit::killUnknownProcessIsFalse()
{
    // Both calls return false when no process matches.
    QVERIFY(!KillProcessByName("no-such-program-here"));
    QVERIFY(!KillProcessById(0x7ffffff0));
}

QTEST_GUILESS_MAIN(TestPubUnit)
#include "tst_pubunit.moc"

#include "sheets/TBuiltinWorkbookEngine.h"
#include "sheets/TXlsReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Points the .xls reader at a stand-in for its child program, a shell script, while it lives.
class TFakeReader {
public:
    explicit TFakeReader(const QByteArray& script) : previous_(qgetenv("VORKA_PROGRAM_DIR"))
    {
        QFile program(dir_.filePath(QString::fromLatin1(TXlsReader::kProgram)));
        if (program.open(QIODevice::WriteOnly))
            program.write("#!/bin/sh\n" + script + "\n");
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("VORKA_PROGRAM_DIR", dir_.path().toUtf8());
    }
    ~TFakeReader() { qputenv("VORKA_PROGRAM_DIR", previous_); }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
};

// A workbook to read; the stand-ins never look at it.
QString AnyWorkbook(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("book.xls"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(512, '\0'));
    return path;
}

} // namespace

class TstXlsReader : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { TXlsReader::SetTimeLimit(5min); }

    // Files that crash FreeXL (a double free, a heap overflow, ...) end only the child that reads them:
    // the workbook is refused as damaged, and this program goes on.
    void crashingFilesAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        const QDir found(QStringLiteral(VORKA_SOURCE_DIR "/fuzz/open/xls"));
        const QFileInfoList files = found.entryInfoList(QDir::Files, QDir::Name);
        QVERIFY(!files.isEmpty());
        for (const QFileInfo& file : files)
            QTest::newRow(qPrintable(file.fileName())) << file.absoluteFilePath();
    }
    void crashingFilesAreRefused()
    {
        QFETCH(QString, path);
        // The program's own copy of the file, under the name the user gave it.
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("客户.xls"));
        QVERIFY(QFile::copy(path, book));
        TBuiltinWorkbookEngine engine;
        const QString damaged = QStringLiteral("客户.xls is damaged or not a workbook");
        int count = 0;
        QString error;
        QCOMPARE(engine.SheetCount(book, count, error), EngineResult::Failed);
        QCOMPARE(error, damaged);
        QStringList rows;
        error.clear();
        QCOMPARE(engine.ReadSheet(book, 1, rows, error), EngineResult::Failed);
        QCOMPARE(error, damaged);
        QVERIFY(rows.isEmpty());
    }

    // Whatever the child does short of a whole answer leaves the workbook damaged, never half read;
    // the first row shows that the stand-in is heard at all.
    void childOutputIsCheckedStrictly_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("whole answer")
            << QByteArray(R"(printf 'R\004\000\000\000a\000b\000E\001\000\000\000\000')") << true
            << QStringList{"ab"};
        QTest::newRow("killed") << QByteArray("kill -KILL $$") << false << QStringList();
        QTest::newRow("hangs") << QByteArray("exec sleep 60") << false << QStringList();
        QTest::newRow("garbage") << QByteArray("printf 'not a frame at all'") << false << QStringList();
        QTest::newRow("failing exit after a whole answer")
            << QByteArray(R"(printf 'R\002\000\000\000a\000E\001\000\000\000\000'; exit 3)") << false
            << QStringList();
        QTest::newRow("cut off inside a row")
            << QByteArray(R"(printf 'R\144\000\000\000ab')") << false << QStringList();
        QTest::newRow("no end frame")
            << QByteArray(R"(printf 'R\002\000\000\000a\000')") << false << QStringList();
        QTest::newRow("row past the length limit")
            << QByteArray(R"(printf 'R\377\377\377\377')") << false << QStringList();
        QTest::newRow("row of an odd length")
            << QByteArray(R"(printf 'R\001\000\000\000aE\001\000\000\000\000')") << false << QStringList();
        QTest::newRow("a count where rows were asked for")
            << QByteArray(R"(printf 'C\004\000\000\000\001\000\000\000E\001\000\000\000\000')") << false
            << QStringList();
        QTest::newRow("frame after the end")
            << QByteArray(R"(printf 'E\001\000\000\000\000R\000\000\000\000')") << false << QStringList();
        QTest::newRow("unknown outcome")
            << QByteArray(R"(printf 'E\001\000\000\000\011')") << false << QStringList();
    }
    void childOutputIsCheckedStrictly()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, read);
        QFETCH(QStringList, rows);
        QTemporaryDir dir;
        const QString book = AnyWorkbook(dir);
        TFakeReader fake(script);
        TXlsReader::SetTimeLimit(2s);
        QStringList got{"left over"};
        QString error;
        const EngineResult result = TXlsReader::ReadSheet(book, 1, got, error);
        QCOMPARE(result, read ? EngineResult::Done : EngineResult::Failed);
        QCOMPARE(got, rows);
        QCOMPARE(error, read ? QString() : QStringLiteral("book.xls is damaged or not a workbook"));
    }

    // A reader that cannot be started is not the workbook's fault, and the words say so.
    void missingReaderIsNamed()
    {
        QTemporaryDir dir;
        const QString book = AnyWorkbook(dir);
        const QByteArray previous = qgetenv("VORKA_PROGRAM_DIR");
        qputenv("VORKA_PROGRAM_DIR", dir.filePath(QStringLiteral("nowhere")).toUtf8());
        int count = 0;
        QString error;
        const EngineResult result = TXlsReader::SheetCount(book, count, error);
        qputenv("VORKA_PROGRAM_DIR", previous);
        QCOMPARE(result, EngineResult::Failed);
        QVERIFY2(error.startsWith(QStringLiteral("book.xls cannot be read")), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("nowhere/vorka-xlsread")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TstXlsReader)
#include "tst_xlsreader.moc"

/*
 * Checks GetFileCrc against known CRC-32 values, against a bitwise reference at sizes around
 * 65521-byte edges, and on paths that cannot be read. Files are written under one temporary folder
 * and named by the files counter, so each call gets a fresh path.
 */
#include "net/Crc32.h"

#include <QTemporaryDir>
#include <QTest>

class TestCrc32 : public QObject {
    Q_OBJECT
private slots:
    void knownFiles_data();
    void knownFiles();
    void blockEdges_data();
    void blockEdges();
    void missingFileGivesZero();

private:
    QString Write(const QByteArray& content);
    QTemporaryDir dir;
    int files = 0;
};

QString TestCrc32::Write(const QByteArray& content)
{
    const QString path = dir.filePath(QString::number(++files));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write the test file");
    return path;
}

void TestCrc32::knownFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<uint>("crc");
    // 0xCBF43926 is the standard CRC-32 check value for the nine digits.
    QTest::newRow("check value") << QByteArray("123456789") << 0xCBF43926u;
    QTest::newRow("a") << QByteArray("a") << 0xE8B7BE43u;
    QTest::newRow("abc") << QByteArray("abc") << 0x352441C2u;
    // An empty file gives 0, the same value a missing file gives below.
    QTest::newRow("empty") << QByteArray() << 0u;
}

void TestCrc32::knownFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(uint, crc);
    QCOMPARE(GetFileCrc(Write(content)), crc);
}

void TestCrc32::blockEdges_data()
{
    QTest::addColumn<int>("size");
    // The sizes sit just below, on and just past 65521 and its double, and 300000 spans several
    // blocks of that size.
    for (const int size : {65520, 65521, 65522, 2 * 65521, 2 * 65521 + 1, 300000})
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

// Block edges never change the sum: compare with one pass of the bitwise definition over all bytes.
void TestCrc32::blockEdges()
{
    QFETCH(int, size);
    QByteArray content(size, '\0');
    for (int i = 0; i < size; ++i)
        content[i] = char((i * 131 + i / 7) & 0xFF);
    // The reference starts at all ones and inverts at the end, as CRC-32 does.
    uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : content) {
        crc ^= uint8_t(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    QCOMPARE(GetFileCrc(Write(content)), crc ^ 0xFFFFFFFFu);
}

void TestCrc32::missingFileGivesZero()
{
    QCOMPARE(GetFileCrc(dir.filePath("no-such-file")), 0u);
    QCOMPARE(GetFileCrc(dir.path()), 0u); // a folder cannot be read as a file
}

QTEST_GUILESS_MAIN(TestCrc32)
#include "tst_crc32.moc"

/*
 * Tests the built-in workbook engine on large .xlsx sheets and the parallel deflater it relies on.
 * SheetLikeText makes repetitive row markup. InflateRaw decompresses a raw deflate stream with
 * zlib, to check that the deflater's pieces form one valid stream. WriteWorkbook builds a minimal
 * xlsx with libzip whose one sheet holds a number, a shared-string index and an inline string per
 * row, and ExpectedRow gives the tab-joined text the engine should read for a row. The tests check
 * round trips of the deflater, a sink that refuses, reading and copying a big sheet with writes
 * and deletions, and plain failure on damage.
 */
#include "sheets/TBuiltinWorkbookEngine.h"
#include "sheets/TParallelDeflater.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <zip.h>
#include <zlib.h>

#include <map>

namespace {

// Text that compresses the way a sheet does, with repeats reaching across block boundaries.
QByteArray SheetLikeText(qsizetype size)
{
    QByteArray text;
    // The fixed seed and linear congruential step give the same text on every run, with enough
    // repeats to compress like a sheet.
    quint32 seed = 12345;
    while (text.size() < size) {
        seed = seed * 1103515245u + 12345u;
        text += "<row r=\"" + QByteArray::number(seed % 100000) + "\"><c><v>" +
                QByteArray::number(seed >> 8) + "</v></c></row>";
    }
    // Truncation may cut a tag in half. Only the length and compressibility matter here.
    text.truncate(size);
    return text;
}

QByteArray InflateRaw(const QByteArray& compressed)
{
    z_stream stream{};
    // Negative window bits select raw deflate with no zlib header or trailer, the form the
    // deflater's joined pieces take.
    inflateInit2(&stream, -MAX_WBITS);
    QByteArray out;
    char buffer[1 << 16];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    int result = Z_OK;
    // inflate returns Z_OK while it makes progress. The loop ends at Z_STREAM_END, at an error, or
    // when no progress is possible.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    // Both the end of the stream and full consumption are required: a missing final block or bytes
    // after it give a marker that never equals the text.
    return result == Z_STREAM_END && stream.avail_in == 0 ? out : QByteArray("<not one stream>");
}

// A workbook whose first part is a sheet of `rows` rows: number, shared text, inline text.
bool WriteWorkbook(const QString& path, int rows, const QByteArray& damage = QByteArray())
{
    const QByteArray ns = "http://schemas.openxmlformats.org/";
    // Any `damage` markup goes right after <sheetData>, before the first row.
    QByteArray sheet = "<worksheet xmlns=\"" + ns + "spreadsheetml/2006/main\"><dimension ref=\"A1:C" +
                       QByteArray::number(rows) + "\"/><sheetData>" + damage;
    // Column A is 13800000000+r, B is the shared-string index r%2 (0 "even", 1 "odd"), and C is
    // the inline text 行r.
    for (int r = 1; r <= rows; ++r) {
        const QByteArray n = QByteArray::number(r);
        sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + QByteArray::number(13800000000LL + r) +
                 "</v></c><c r=\"B" + n + "\" t=\"s\"><v>" + QByteArray::number(r % 2) + "</v></c><c r=\"C" +
                 n + "\" t=\"inlineStr\"><is><t>行" + n + "</t></is></c></row>";
    }
    sheet += "</sheetData></worksheet>";
    // std::map sorts the part names, so the order below is built separately to put the sheet
    // first.
    const std::map<QByteArray, QByteArray> parts = {
        {"xl/worksheets/sheet1.xml", sheet},
        {"[Content_Types].xml", "<Types xmlns=\"" + ns +
                                    "package/2006/content-types\"><Default Extension=\"xml\" "
                                    "ContentType=\"application/xml\"/></Types>"},
        {"_rels/.rels", "<Relationships xmlns=\"" + ns +
                            "package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" + ns +
                            "officeDocument/2006/relationships/officeDocument\" "
                            "Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns=\"" + ns + "spreadsheetml/2006/main\" xmlns:r=\"" + ns +
                                "officeDocument/2006/relationships\"><sheets><sheet name=\"S\" sheetId=\"1\" "
                                "r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"" + ns + "package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
             ns +
             "officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship "
             "Id=\"rId2\" Type=\"" +
             ns +
             "officeDocument/2006/relationships/sharedStrings\" "
             "Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/sharedStrings.xml",
         "<sst xmlns=\"" + ns + "spreadsheetml/2006/main\"><si><t>even</t></si><si><t>odd</t></si></sst>"}};
    int code = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip)
        return false;
    // The sheet goes first, so its compressed bytes fill the middle of the file.
    std::vector<QByteArray> order{"xl/worksheets/sheet1.xml"};
    for (const auto& [name, data] : parts)
        if (name != order.front())
            order.push_back(name);
    for (const QByteArray& name : order) {
        const QByteArray& data = parts.at(name);
        // Passing 0 for freep means libzip does not free the buffers. `parts` stays alive until
        // zip_close reads them.
        zip_source_t* source = zip_source_buffer(zip, data.constData(), zip_uint64_t(data.size()), 0);
        if (!source || zip_file_add(zip, name.constData(), source, ZIP_FL_ENC_UTF_8) < 0)
            return false;
    }
    // The archive is written only in zip_close, so its result decides success.
    return zip_close(zip) == 0;
}

QString ExpectedRow(int r)
{
    // For r = 3 this gives "13800000003\todd\t行3".
    return QStringLiteral("%1\t%2\t行%3").arg(13800000000LL + r).arg(r % 2 ? "odd" : "even").arg(r);
}

} // namespace

class TstBigSheets : public QObject {
    Q_OBJECT

private:
    // Shared by all tests of the class; each test uses its own file names within it.
    QTemporaryDir dir;

private slots:
    // The compressed pieces join into one stream that inflates to the input, with its checksum,
    // however the input was cut and on however many threads.
    void deflaterRoundTrip_data()
    {
        // The block sizes are fed to Add in order, and the text is as long as their sum; "nothing"
        // gives an empty input.
        QTest::addColumn<QList<int>>("blocks");
        QTest::newRow("nothing") << QList<int>{};
        QTest::newRow("one block") << QList<int>{5000};
        QTest::newRow("many big blocks") << QList<int>{1 << 20, 1 << 20, 1 << 20, 1 << 20, 1 << 20, 77};
        QTest::newRow("tiny and empty blocks") << QList<int>{1, 0, 3, 40000, 2, 1, 100000, 0, 5};
    }
    void deflaterRoundTrip()
    {
        QFETCH(QList<int>, blocks);
        qsizetype total = 0;
        for (const int size : blocks)
            total += size;
        const QByteArray text = SheetLikeText(total);
        // Three runs: one thread keeping pieces, three threads keeping pieces, and three threads
        // sending pieces to a sink.
        for (const auto& [threads, sent] : {std::pair{1, false}, {3, false}, {3, true}}) {
            TParallelDeflater deflater(1, threads);
            QByteArray joined; // the pieces as they were sent, in order
            // With a sink, pieces go there as they are made, so Compressed() is empty after
            // Finish.
            if (sent)
                deflater.SendPiecesTo([&joined](const QByteArray& piece) {
                    joined += piece;
                    return true;
                });
            qsizetype at = 0;
            for (const int size : blocks) {
                deflater.Add(text.mid(at, size));
                at += size;
            }
            QVERIFY(deflater.Finish());
            QCOMPARE(deflater.Compressed().empty(), sent);
            for (const QByteArray& piece : deflater.Compressed())
                joined += piece;
            // CompressedSize counts every piece, whether it was sent or kept.
            QCOMPARE(quint64(joined.size()), deflater.CompressedSize());
            QVERIFY(InflateRaw(joined) == text);
            QCOMPARE(deflater.Size(), quint64(text.size()));
            // The CRC-32 is of the whole uncompressed text, as zlib's crc32 computes it.
            QCOMPARE(deflater.Crc(),
                     quint32(crc32(0, reinterpret_cast<const Bytef*>(text.constData()), uInt(text.size()))));
        }
    }

    // Where the pieces go cannot take one (a full disk): the stream is reported broken, not whole.
    void deflaterSinkThatRefusesFailsTheStream()
    {
        TParallelDeflater deflater(1, 2);
        int taken = 0;
        // The sink takes the first piece (taken becomes 1) and refuses the second (2 < 2 is
        // false).
        deflater.SendPiecesTo([&taken](const QByteArray&) { return ++taken < 2; });
        const QByteArray text = SheetLikeText(1 << 20);
        // Six MiB of input, enough to produce more pieces than the sink accepts.
        for (int i = 0; i < 6; ++i)
            deflater.Add(text);
        QVERIFY(!deflater.Finish());
        QCOMPARE(taken, 2); // nothing is offered after the refusal
    }

    // A sheet too big to be read in one piece is read whole, and its copy with rows written and deleted
    // reads back as it should.
    void readsAndWritesBigSheet()
    {
        const int rows = 30000; // several MiB of sheet text
        const QString source = dir.filePath(QStringLiteral("big.xlsx"));
        QVERIFY(WriteWorkbook(source, rows));
        TBuiltinWorkbookEngine engine;
        QStringList read;
        QString error;
        QCOMPARE(engine.ReadSheet(source, 1, read, error), EngineResult::Done);
        QCOMPARE(read.size(), rows);
        QCOMPARE(read.first(), ExpectedRow(1));
        QCOMPARE(read.last(), ExpectedRow(rows));

        TSheetChanges changes;
        // Writes go to columns from 4 on, so each kept row reads back with two extra tab-separated
        // fields after C.
        changes.firstCol = 4;
        QStringList expected;
        for (int r = 1; r <= rows; ++r) {
            // Every third row is deleted, so 20000 of the 30000 rows are expected back.
            if (r % 3 == 0) {
                changes.deletedRows.push_back(r);
                continue;
            }
            changes.writes.push_back({r, {QStringLiteral("广东"), QString::number(r)}});
            expected.append(ExpectedRow(r) + QStringLiteral("\t广东\t%1").arg(r));
        }
        const QString target = dir.filePath(QStringLiteral("big-out.xlsx"));
        QVERIFY2(engine.WriteCopy(source, changes, target, error) == EngineResult::Done, qPrintable(error));
        QCOMPARE(engine.ReadSheet(target, 1, read, error), EngineResult::Done);
        QCOMPARE(read, expected);
    }

    // Damage in a big sheet fails the reading and the copy plainly, leaving no target behind.
    void damagedBigSheet_data()
    {
        QTest::addColumn<bool>("flipByte");
        QTest::addColumn<QByteArray>("markup");
        QTest::newRow("compressed data damaged") << true << QByteArray();
        QTest::newRow("markup broken near the start") << false << QByteArray("<row r=\"1\"></x>");
    }
    void damagedBigSheet()
    {
        QFETCH(bool, flipByte);
        QFETCH(QByteArray, markup);
        const QString path = dir.filePath(QStringLiteral("damaged.xlsx"));
        QVERIFY(WriteWorkbook(path, 30000, markup));
        if (flipByte) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // The sheet was added first and is by far the largest part, so the middle of the file
            // lies in its compressed data.
            QVERIFY(file.seek(file.size() / 2));
            char byte = 0;
            QVERIFY(file.getChar(&byte));
            QVERIFY(file.seek(file.size() / 2));
            QVERIFY(file.putChar(char(byte ^ 0x55)));
        }
        TBuiltinWorkbookEngine engine;
        QStringList rows;
        QString error;
        // The read must fail outright and return no partial rows.
        QCOMPARE(engine.ReadSheet(path, 1, rows, error), EngineResult::Failed);
        QVERIFY2(error.contains(QLatin1String("damaged")), qPrintable(error));
        QVERIFY(rows.isEmpty());

        TSheetChanges changes;
        changes.writes.push_back({2, {QStringLiteral("x")}});
        const QString target = dir.filePath(QStringLiteral("damaged-out.xlsx"));
        QCOMPARE(engine.WriteCopy(path, changes, target, error), EngineResult::Failed);
        // A failed copy must not leave a partial target file.
        QVERIFY(!QFile::exists(target));
    }
};

QTEST_GUILESS_MAIN(TstBigSheets)
#include "tst_bigsheets.moc"

// Damaged and hostile .xlsx workbooks: what a workbook declares is held to the limits of the format,
// markup that other programs would refuse is never read in part nor copied into a result, and ZIP
// entries that climb out of their folder are left out of the copy.
#ifndef Q_MOC_RUN // moc does not read its raw string literals
#include "FuzzSupport.h"
#endif

#include "sheets/TBuiltinWorkbookEngine.h"
#include "sheets/TXlsxPackage.h"
#include "sheets/WorkbookContentType.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

namespace {

using TEntries = FuzzSupport::TEntries;

// 126 bytes long: a 38-byte declaration, the 77-byte worksheet start tag and <sheetData>. Markup
// that Sheet puts straight after it therefore starts at byte 126, the offset several expected
// messages name.
const QByteArray kSheetHead =
    R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
const QByteArray kSheetTail = "</sheetData></worksheet>";

// Wraps rows into a complete worksheet part.
QByteArray Sheet(const QByteArray& rows)
{
    return kSheetHead + rows + kSheetTail;
}

// The prefix is 109 bytes: the 38-byte declaration and the 71-byte sst start tag. The first item
// therefore starts at byte 109.
QByteArray SharedStrings(const QByteArray& items)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
           items + "</sst>";
}

// Starts from the standard parts and gives every entry named part the new contents. If no entry
// has that name, it adds the part at the end.
TEntries With(const QByteArray& part, const QByteArray& contents)
{
    TEntries entries = FuzzSupport::WorkbookParts();
    bool replaced = false;
    for (auto& [name, data] : entries)
        if (name == part)
            data = contents, replaced = true;
    if (!replaced)
        entries.emplace_back(part, contents);
    return entries;
}

// Lists a ZIP file's entry names in index order through libzip. An archive that cannot be opened
// gives an empty list, and zip_discard closes the archive without writing anything back.
QStringList EntryNames(const QString& path)
{
    QStringList names;
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!archive)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names << QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), 0));
    zip_discard(archive);
    return names;
}

// A ZIP archive of deflated entries; an entry named in `declared` states that size instead of its own
// (its checksum stays true), as a package made to fool a reader does.
QByteArray DeflatedZip(const TEntries& entries, const QMap<QByteArray, quint32>& declared = {})
{
    // Local headers and data go to out as each entry is packed, and central-directory records
    // gather in directory. directory is appended once every entry is written, followed by the end
    // record.
    QByteArray out, directory;
    // ZIP fields are little-endian: low byte first, and a 32-bit value is its low half followed by
    // its high half.
    const auto u16 = [](QByteArray& b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto u32 = [&](QByteArray& b, quint32 v) { u16(b, quint16(v & 0xFFFF)), u16(b, quint16(v >> 16)); };
    for (const auto& [name, data] : entries) {
        z_stream stream{};
        // Window bits of -15 give raw deflate data with no zlib header or trailer, the form ZIP
        // method 8 stores.
        deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // deflateBound gives room for the whole compressed result, so the single Z_FINISH call
        // below finishes the stream.
        QByteArray packed(qsizetype(deflateBound(&stream, uLong(data.size()))), '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
        stream.avail_in = uInt(data.size());
        stream.next_out = reinterpret_cast<Bytef*>(packed.data());
        stream.avail_out = uInt(packed.size());
        deflate(&stream, Z_FINISH);
        // total_out is the compressed length actually produced.
        packed.truncate(qsizetype(stream.total_out));
        deflateEnd(&stream);
        // The checksum is always taken over the real data, even when the declared size is not the
        // real one.
        const quint32 crc =
            quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
        // The uncompressed size written into both headers: the entry's true size, unless declared
        // gives another for this name.
        const quint32 size = declared.value(name, quint32(data.size()));
        // Where this local header starts; the directory record points back to it.
        const quint32 offset = quint32(out.size());
        // Local header: signature, version 20, no flags, method 8 (deflate), then the time and
        // date fields.
        u32(out, 0x04034b50), u16(out, 20), u16(out, 0), u16(out, 8), u16(out, 0), u16(out, 0x21);
        u32(out, crc), u32(out, quint32(packed.size())), u32(out, size);
        u16(out, quint16(name.size())), u16(out, 0);
        out.append(name).append(packed);
        // The central-directory record for the same entry repeats the checksum and both sizes and
        // ends with the local header's offset. The fields in between are zero.
        u32(directory, 0x02014b50), u16(directory, 20), u16(directory, 20), u16(directory, 0),
            u16(directory, 8);
        u16(directory, 0), u16(directory, 0x21), u32(directory, crc), u32(directory, quint32(packed.size()));
        u32(directory, size), u16(directory, quint16(name.size())), u16(directory, 0);
        u16(directory, 0), u16(directory, 0), u16(directory, 0), u32(directory, 0), u32(directory, offset);
        directory.append(name);
    }
    // The directory starts where the last entry's data ends.
    const quint32 start = quint32(out.size());
    out.append(directory);
    // End record: both disk numbers 0, the entry count twice, then the directory's size and
    // offset, and no comment.
    u32(out, 0x06054b50), u16(out, 0), u16(out, 0), u16(out, quint16(entries.size()));
    u16(out, quint16(entries.size())), u32(out, quint32(directory.size())), u32(out, start), u16(out, 0);
    return out;
}

// `count` rows of one cell each, the cell naming shared text 0.
QByteArray RowsOfSharedText(int count)
{
    // Row n is <row r="n"><c r="An" t="s"><v>0</v></c></row>, which is 43 bytes plus twice the
    // digits of n. 60000 rows therefore come to a little over three million bytes.
    QByteArray rows;
    for (int row = 1; row <= count; ++row)
        rows += "<row r=\"" + QByteArray::number(row) + "\"><c r=\"A" + QByteArray::number(row) +
                "\" t=\"s\"><v>0</v></c></row>";
    return rows;
}

// Four texts written into row 2 from column 3 on. Reading a copy back finds them at the end of its
// second row.
TSheetChanges FourTexts()
{
    TSheetChanges changes;
    changes.firstCol = 3;
    changes.writes = {{2, {"广东", "广州", "移动", "GSM"}}};
    return changes;
}

} // namespace

class TestHostileWorkbooks : public QObject {
    Q_OBJECT
private slots:
    void refusedOnReading_data();
    void refusedOnReading();
    void refusedWhateverItDeclares_data();
    void refusedWhateverItDeclares();
    void refusedOnCopying_data();
    void refusedOnCopying();
    void declaredPrefixesCopied();
    void climbingEntriesLeftOut();
    void notAWorkbookFile_data();
    void notAWorkbookFile();
    void leftoversOfKilledRunsRemoved();
    void copyTakesTheKindItsNameSays_data();
    void copyTakesTheKindItsNameSays();

private:
    // Writes entries through FuzzSupport::StoredZip under dir_ and ends the whole run with qFatal
    // if that fails.
    QString Write(const QString& name, const TEntries& entries);
    // Shared by all tests of the object, so a name such as hostile.xlsx is written over by each
    // data row that uses it.
    QTemporaryDir dir_;
};

QString TestHostileWorkbooks::Write(const QString& name, const TEntries& entries)
{
    const QString path = dir_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(FuzzSupport::StoredZip(entries)) < 0)
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestHostileWorkbooks::refusedOnReading_data()
{
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("reason");
    const QByteArray sheet = "xl/worksheets/sheet1.xml";
    const QByteArray strings = "xl/sharedStrings.xml";
    // A cell holds at most 32767 characters, so one shared text of 50000 is refused even though no
    // cell has been read yet.
    QTest::newRow("shared text of 50,000 characters")
        << strings << SharedStrings("<si><t>" + QByteArray(50000, 'x') + "</t></si>")
        << "shared text 0 is longer than the 32767 characters a cell can hold";
    QTest::newRow("inline text of 40,000 characters")
        << sheet
        << Sheet(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>)" + QByteArray(40000, 'y') +
                 "</t></is></c></row>")
        << "a cell of row 1 holds more than the 32767 characters a cell can hold";
    // 1048576 is the last row a sheet has, so row 1048577 is out of range.
    QTest::newRow("a row past the last row of a sheet")
        << sheet << Sheet(R"(<row r="1048577"><c r="A1048577"><v>1</v></c></row>)")
        << "row numbers out of order or out of range";
    // Two cells are enough here: the refusal comes from the span between A1 and XFD1048576, not
    // from how much text is written.
    QTest::newRow("cells at both far corners")
        << sheet
        << Sheet(
               R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="1048576"><c r="XFD1048576"><v>2</v></c></row>)")
        << "its 1048576 rows up to column 16384 would make more text than this program can hold";
    // The bytes 0xFF and 0xFE never occur in UTF-8.
    QTest::newRow("raw bytes that are not UTF-8")
        << sheet << Sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>\xff\xfe</t></is></c></row>")
        << "the text is not UTF-8";
    QTest::newRow("a zero byte") << sheet
                                 << Sheet(QByteArray("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a") +
                                          '\0' + "b</t></is></c></row>")
                                 << "a zero byte";
    // Refused as a character XML forbids, not as bad UTF-8, so this is a different message from
    // the row above.
    QTest::newRow("an encoded surrogate")
        << sheet << Sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>\xed\xa0\x80</t></is></c></row>")
        << "a character that XML does not allow";
    QTest::newRow("a surrogate in shared text")
        << strings << SharedStrings("<si><t>\xed\xb0\x80</t></si>") << "a character that XML does not allow";
    // The version value lacks its quotes, so the declaration itself is damaged.
    QTest::newRow("a broken declaration")
        << sheet << QByteArray(kSheetHead).replace(R"(version="1.0")", "version=1.0") + kSheetTail
        << "a damaged XML declaration";
    // The standard workbook's shared-text part holds three texts, indices 0 to 2, so 7 is out of
    // range.
    QTest::newRow("shared text index out of range")
        << sheet << Sheet(R"(<row r="1"><c r="A1" t="s"><v>7</v></c></row>)")
        << "a cell of row 1 names shared text 7, but there are only 3";
}

// Each is refused with its reason; nothing of the sheet is read.
void TestHostileWorkbooks::refusedOnReading()
{
    QFETCH(QByteArray, part);
    QFETCH(QByteArray, contents);
    QFETCH(QString, reason);
    const QString path = Write("hostile.xlsx", With(part, contents));
    TBuiltinWorkbookEngine engine;
    // Rows left from before must be cleared even when reading fails.
    QStringList rows{"left from before"};
    QString error;
    QCOMPARE(engine.ReadSheet(path, 1, rows, error), EngineResult::Failed);
    // The message starts with the file name, not the full path.
    QVERIFY2(error.startsWith("hostile.xlsx is damaged or not a workbook") && error.contains(reason),
             qPrintable(error));
    QVERIFY(rows.isEmpty());
}

void TestHostileWorkbooks::refusedWhateverItDeclares_data()
{
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<quint32>("declared");      // 0: the part's own size
    QTest::addColumn<QByteArray>("sharedText"); // the workbook's one shared text, when not its own
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("copies"); // a copy streams the sheet, so memory that reading would keep is no bar
    const QByteArray sheet = "xl/worksheets/sheet1.xml";
    const QByteArray strings = "xl/sharedStrings.xml";
    const QByteArray longText = "<si><t>" + QByteArray(32000, 'x') + "</t></si>";
    // About three million bytes of sheet are declared as 1000000, so inflating must stop once it
    // passes the declared size.
    QTest::newRow("a sheet declaring a small size, read in one go")
        << sheet << Sheet(RowsOfSharedText(60000)) << quint32(1000000) << QByteArray()
        << "inflates past the 1000000 bytes it declares" << false;
    // 150000 rows, about eight million bytes, are declared as 2000000.
    QTest::newRow("a sheet declaring a large size, inflated aside")
        << sheet << Sheet(RowsOfSharedText(150000)) << quint32(2000000) << QByteArray()
        << "inflates past the 2000000 bytes it declares" << false;
    // 40 texts of 32000 characters, about 1.28 million bytes, are declared as 100000.
    QTest::newRow("shared text declaring less than it holds")
        << strings << SharedStrings(longText.repeated(40)) << quint32(100000) << QByteArray()
        << "inflates past the 100000 bytes it declares" << false;
    // Honest sizes: what is kept is bounded, however little markup makes it.
    QTest::newRow("rows taking more memory than allowed")
        << sheet << Sheet(RowsOfSharedText(9000)) << quint32(0) << longText
        << "its rows take more than the 512 MB this program can hold" << true;
    // 3200 texts of 32000 characters make 102.4 million characters in all.
    QTest::newRow("shared texts taking more memory than allowed")
        << strings << SharedStrings(longText.repeated(3200)) << quint32(0) << QByteArray()
        << "shared texts take more than the 192 MB this program can hold" << true;
    // Markup that keeps nothing is not held either: a long stretch of blanks between two rows.
    const QByteArray blanks(40 << 20, ' ');
    // Row 60001 comes after both row 1 and row 60000, so only the blanks can cause the refusal.
    const QByteArray secondRow = R"(<row r="60001"><c r="A60001"><v>1</v></c></row>)";
    QTest::newRow("blanks between the first two rows")
        << sheet << Sheet(RowsOfSharedText(1) + blanks + secondRow) << quint32(0) << QByteArray()
        << "more than 32 MB of markup without a break" << false;
    // The same stretch after 60000 rows, so the limit also holds deep into the sheet and not only
    // at its start.
    QTest::newRow("blanks between two rows after many")
        << sheet << Sheet(RowsOfSharedText(60000) + blanks + secondRow) << quint32(0) << QByteArray()
        << "more than 32 MB of markup without a break" << false;
    // 16385 cells are one more than XFD, column 16384. The cells carry no r attribute, so their
    // columns follow from their positions.
    QTest::newRow("a row of more cells than a sheet has columns")
        << sheet << Sheet("<row r=\"1\">" + QByteArray("<c><v>1</v></c>").repeated(16385) + "</row>")
        << quint32(0) << QByteArray() << "row 1 has a cell past column XFD" << false;
}

// Refused with its reason, on reading and on copying, and what the sheet would take is not held on
// the way.
void TestHostileWorkbooks::refusedWhateverItDeclares()
{
    QFETCH(QByteArray, part);
    QFETCH(QByteArray, contents);
    QFETCH(quint32, declared);
    QFETCH(QByteArray, sharedText);
    QFETCH(QString, reason);
    QFETCH(bool, copies);
    QMap<QByteArray, quint32> sizes;
    // Only a nonzero declared size replaces the part's own size in the headers.
    if (declared > 0)
        sizes.insert(part, declared);
    TEntries entries = With(part, contents);
    // The shared-text part is replaced so that every row can name one long text.
    if (!sharedText.isEmpty())
        for (auto& [name, data] : entries)
            if (name == "xl/sharedStrings.xml")
                data = SharedStrings(sharedText);
    const QString path = dir_.filePath("declared.xlsx");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // DeflatedZip is used because it can state a size other than the data's.
    QVERIFY(file.write(DeflatedZip(entries, sizes)) > 0);
    file.close();

    TBuiltinWorkbookEngine engine;
    QStringList rows;
    QString error;
    QCOMPARE(engine.ReadSheet(path, 1, rows, error), EngineResult::Failed);
    QVERIFY2(error.contains(reason), qPrintable(error));
    // Nothing is handed back, however far reading got.
    QVERIFY(rows.isEmpty());
    QTemporaryDir out;
    const EngineResult copied = engine.WriteCopy(path, FourTexts(), out.filePath("copy.xlsx"), error);
    // Only the rows whose limit is on memory that reading keeps are copied. Every other row is
    // refused on copying as well.
    QCOMPARE(copied, copies ? EngineResult::Done : EngineResult::Failed);
    if (!copies) {
        QVERIFY2(error.contains(reason), qPrintable(error));
        // A refused copy leaves no file in its folder, hidden part files included.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

void TestHostileWorkbooks::refusedOnCopying_data()
{
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("reason");
    // The content-types part ends before its root element is closed.
    QTest::newRow("damaged content types")
        << QByteArray("[Content_Types].xml")
        << QByteArray(
               R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml")")
        << "its part [Content_Types].xml is not well-formed";
    QTest::newRow("a part with a zero byte")
        << QByteArray("docProps/app.xml") << QByteArray("<Properties>a") + '\0' + QByteArray("b</Properties>")
        << "its part docProps/app.xml is not well-formed";
    QTest::newRow("a part that is not UTF-8")
        << QByteArray("docProps/core.xml") << QByteArray("<core>\xc0\xaf</core>")
        << "its part docProps/core.xml is not well-formed";
    const QByteArray sheet = "xl/worksheets/sheet1.xml";
    const QByteArray head =
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
    // Empty contents make refusedOnCopying leave the part out altogether.
    QTest::newRow("a package without content types")
        << QByteArray("[Content_Types].xml") << QByteArray() << "the package has no [Content_Types].xml";
    // The tag <&dimension starts at byte 77, right after head's 77-byte worksheet start tag, which
    // has no declaration before it.
    QTest::newRow("a tag opened by an ampersand")
        << sheet << head + R"(<&dimension ref="A1"/><sheetData/></worksheet>)"
        << "its part xl/worksheets/sheet1.xml is not well-formed: not an element name in the tag that starts "
           "at byte 77: &dimension";
    // kSheetHead with an unquoted version, wrong from its very first byte.
    QTest::newRow("a broken declaration in the sheet")
        << sheet << QByteArray(kSheetHead).replace(R"(version="1.0")", "version=1.0") + kSheetTail
        << "a damaged XML declaration at byte 0";
    // The row tag that repeats r starts at byte 126, right after kSheetHead.
    QTest::newRow("a duplicate attribute")
        << sheet << Sheet(R"(<row r="2" r="2"><c r="A2"><v>1</v></c></row>)")
        << "its part xl/worksheets/sheet1.xml is not well-formed: an attribute given twice in the tag that "
           "starts at byte 126: r";
    // In a sheet big enough to be rewritten in runs of rows, the damage sits in a run or after the rows.
    const QByteArray bigRows = RowsOfSharedText(60000);
    // The damaged tag sits near row 30000 of 60000. The expected text therefore stops before the
    // offset, and error.contains checks only that start.
    QTest::newRow("a duplicate attribute amid many rows")
        << sheet << Sheet(QByteArray(bigRows).replace(R"(<row r="30000">)", R"(<row r="30000" s="1" s="1">)"))
        << "its part xl/worksheets/sheet1.xml is not well-formed: an attribute given twice in the tag that "
           "starts at byte ";
    QTest::newRow("an undeclared entity amid many rows")
        << sheet << Sheet(QByteArray(bigRows).replace(R"(<row r="45000">)", R"(&nbsp;<row r="45000">)"))
        << "its part xl/worksheets/sheet1.xml is not well-formed: undefined entity at byte ";
    QTest::newRow("an attribute name opened by a digit amid many rows")
        << sheet << Sheet(QByteArray(bigRows).replace(R"(<c r="A40000")", R"(<c 1a="1" r="A40000")"))
        << "its part xl/worksheets/sheet1.xml is not well-formed: not an attribute name in the tag that "
           "starts at byte ";
    QTest::newRow("a prefix bound to no namespace amid many rows")
        << sheet << Sheet(QByteArray(bigRows).replace(R"(<c r="A40000")", R"(<c p:a="1" r="A40000")"))
        << "its part xl/worksheets/sheet1.xml is not well-formed: a prefix bound to no namespace in the tag "
           "that starts at byte ";
    // Here the damage is in pageMargins, after </sheetData> has closed the rows.
    QTest::newRow("a duplicate attribute after many rows")
        << sheet << kSheetHead + bigRows + R"(</sheetData><pageMargins left="1" left="1"/></worksheet>)"
        << "its part xl/worksheets/sheet1.xml is not well-formed: an attribute given twice in the tag that "
           "starts at byte ";
    // &nbsp; starts at byte 126. Without a document type only XML's five predefined entities
    // exist, and document types are refused.
    QTest::newRow("an undeclared entity between elements")
        << sheet << Sheet(R"(&nbsp;<row r="2"><c r="A2"><v>1</v></c></row>)")
        << "its part xl/worksheets/sheet1.xml is not well-formed: undefined entity at byte 126";
    // Index 0 of the standard parts is the content-types part; its UTF-8 is renamed to an encoding
    // that does not exist.
    QTest::newRow("content types in an unknown encoding")
        << QByteArray("[Content_Types].xml")
        << QByteArray(FuzzSupport::WorkbookParts()[0].second).replace("UTF-8", "X-NOT-AN-ENCODING")
        << "its part [Content_Types].xml is not well-formed: an XML declaration of an encoding other than "
           "UTF-8 at byte 0";
    const QByteArray copiedAsItIs = "docProps/app.xml";
    // Even a part that the copy takes over as it is gets checked in full.
    QTest::newRow("a duplicate attribute in a part copied as it is")
        << copiedAsItIs << QByteArray(R"(<Properties a="1" b="2" a="3"/>)")
        << "its part docProps/app.xml is not well-formed: an attribute given twice in the tag that starts at "
           "byte 0: a";
    // Nineteen attributes, with h given again last, so the duplicate only shows after many names.
    QTest::newRow("a duplicate among many attributes")
        << copiedAsItIs
        << QByteArray(
               R"(<Properties a="1" b="1" c="1" d="1" e="1" f="1" g="1" h="1" i="1" j="1" k="1" l="1" )"
               R"(m="1" n="1" o="1" p="1" q="1" r="1" h="2"/>)")
        << "its part docProps/app.xml is not well-formed: an attribute given twice in the tag that starts at "
           "byte 0: h";
    // <Properties> is 12 bytes, so &nbsp; starts at byte 12.
    QTest::newRow("an undeclared entity in a part copied as it is")
        << copiedAsItIs << QByteArray("<Properties>&nbsp;</Properties>")
        << "its part docProps/app.xml is not well-formed: undefined entity at byte 12";
    QTest::newRow("an attribute name opened by a digit")
        << copiedAsItIs << QByteArray(R"(<Properties 1a="1"/>)")
        << "its part docProps/app.xml is not well-formed: not an attribute name in the tag that starts at "
           "byte 0: 1a";
    // The document type is refused at byte 0, before its entity could ever be expanded.
    QTest::newRow("a document type declaration")
        << copiedAsItIs << QByteArray(R"(<!DOCTYPE p [<!ENTITY e "boom">]><Properties>&e;</Properties>)")
        << "its part docProps/app.xml is not well-formed: document type declaration not allowed at byte 0";
    // The "+" makes refusedOnCopying add this entry beside the existing one. Index 6 of the
    // standard parts is used as the contents of xl/styles.xml.
    QTest::newRow("an entry name twice") // "+": added beside the part of that name
        << QByteArray("+xl/styles.xml") << FuzzSupport::WorkbookParts()[6].second
        << "the package holds two entries named xl/styles.xml";
    // Namespaces, comments, processing instructions and the declaration, as strict readers take them.
    QTest::newRow("a prefix bound to no namespace")
        << QByteArray("xl/workbook.xml")
        << QByteArray(FuzzSupport::WorkbookParts()[2].second)
               .replace(R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")",
                        "")
        << "its part xl/workbook.xml is not well-formed: a prefix bound to no namespace in the tag that "
           "starts "
           "at byte 122: r:id";
    // The XML namespaces recommendation does not let a prefix be bound to the empty string.
    QTest::newRow("a prefix declared empty")
        << QByteArray("_rels/.rels")
        << QByteArray(FuzzSupport::WorkbookParts()[1].second)
               .replace("<Relationships ", R"(<Relationships xmlns:p="" )")
        << "its part _rels/.rels is not well-formed: a namespace declaration that XML does not allow in the "
           "tag "
           "that starts at byte 38: xmlns:p";
    // The prefix xmlns is reserved and may never be declared.
    QTest::newRow("the prefix xmlns declared")
        << copiedAsItIs << QByteArray(R"(<Properties xmlns:xmlns="urn:x"/>)")
        << "its part docProps/app.xml is not well-formed: a namespace declaration that XML does not allow in "
           "the tag that starts at byte 0: xmlns:xmlns";
    QTest::newRow("a prefix declared without a name")
        << copiedAsItIs << QByteArray(R"(<Properties xmlns:="urn:x"/>)")
        << "its part docProps/app.xml is not well-formed: a namespace declaration that XML does not allow in "
           "the tag that starts at byte 0: xmlns:";
    // A colon in a name must have a name part on each side.
    QTest::newRow("a name ending in a colon") << copiedAsItIs << QByteArray(R"(<Properties a:="1"/>)")
                                              << "its part docProps/app.xml is not well-formed: a name with "
                                                 "a misplaced colon in the tag that starts "
                                                 "at byte 0: a:";
    // The offset 12 is that of the inner tag, right after <Properties>.
    QTest::newRow("a byte-order mark inside a name") << copiedAsItIs
                                                     << QByteArray("<Properties><a\xEF\xBB\xBF"
                                                                   "b/></Properties>")
                                                     << "its part docProps/app.xml is not well-formed: not "
                                                        "an element name in the tag that starts at byte 12";
    // The space makes the namespace value no URI reference.
    QTest::newRow("a namespace that is no URI")
        << copiedAsItIs << QByteArray(R"(<Properties xmlns="http://example.com/a b"/>)")
        << "its part docProps/app.xml is not well-formed: a namespace declaration that XML does not allow in "
           "the tag that starts at byte 0: xmlns";
    // The markup is well formed but is refused because its root lacks the namespace a shared-text
    // part needs.
    QTest::newRow("shared texts in no namespace")
        << QByteArray("xl/sharedStrings.xml") << QByteArray("<sst><si><t>a</t></si></sst>")
        << R"(the root element of its part xl/sharedStrings.xml is in the namespace "", not in the one its kind needs)";
    // The text a]]>b starts at byte 116: the 109-byte SharedStrings prefix, then <si><t>, which is
    // 7 bytes.
    QTest::newRow("the end of a CDATA section in text")
        << QByteArray("xl/sharedStrings.xml") << SharedStrings("<si><t>a]]>b</t></si>")
        << R"(its part xl/sharedStrings.xml is not well-formed: "]]>" in text at byte 116)";
    // The comment holds "--" before its closing "-->".
    QTest::newRow("two hyphens inside a comment")
        << copiedAsItIs << QByteArray("<Properties><!-- a -- b --></Properties>")
        << "its part docProps/app.xml is not well-formed: two hyphens inside a comment at byte 12";
    // One blank moves the declaration to byte 1, but a declaration must come first in a part.
    QTest::newRow("a blank before the declaration")
        << QByteArray("xl/styles.xml") << " " + FuzzSupport::WorkbookParts()[6].second
        << "its part xl/styles.xml is not well-formed: an XML declaration that does not start the part at "
           "byte 1";
    // <?XML is read as a processing instruction, and target names that match xml in any case are
    // reserved.
    QTest::newRow("a declaration in capitals")
        << QByteArray("xl/styles.xml")
        << QByteArray(FuzzSupport::WorkbookParts()[6].second).replace("<?xml", "<?XML")
        << "its part xl/styles.xml is not well-formed: a processing instruction named xml at byte 0";
    // The row tag at byte 126 uses x14ac without declaring it, unlike the head in
    // declaredPrefixesCopied.
    QTest::newRow("a prefix bound to no namespace in the sheet")
        << sheet << Sheet(R"(<row r="2" x14ac:dyDescent="1"><c r="A2"><v>1</v></c></row>)")
        << "its part xl/worksheets/sheet1.xml is not well-formed: a prefix bound to no namespace in the tag "
           "that starts at byte 126: x14ac:dyDescent";
    QTest::newRow("a prefix bound to no namespace amid many rows")
        << sheet
        << Sheet(QByteArray(bigRows).replace(R"(<row r="30000">)", R"(<row r="30000" x14ac:dyDescent="1">)"))
        << "its part xl/worksheets/sheet1.xml is not well-formed: a prefix bound to no namespace in the tag "
           "that starts at byte ";
    QTest::newRow("two hyphens inside a comment amid many rows")
        << sheet
        << Sheet(QByteArray(bigRows).replace(R"(<row r="30000">)", R"(<!-- a -- b --><row r="30000">)"))
        << "its part xl/worksheets/sheet1.xml is not well-formed: two hyphens inside a comment at byte ";
    // Here "]]>" sits inside a value of row 30000, and that cell also loses its shared-text type.
    QTest::newRow("the end of a CDATA section amid many rows")
        << sheet
        << Sheet(
               QByteArray(bigRows).replace(R"(<c r="A30000" t="s"><v>0</v>)", R"(<c r="A30000"><v>0]]></v>)"))
        << R"(its part xl/worksheets/sheet1.xml is not well-formed: "]]>" in text at byte )";
    // The byte 0x01 is a control character that XML 1.0 does not allow in text.
    QTest::newRow("a sheet with a control character")
        << QByteArray("xl/worksheets/sheet1.xml")
        << Sheet("<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>\x01</t></is></c></row>")
        << "a control character that XML does not allow";
}

// The copy is refused and no file is left where it would have gone.
void TestHostileWorkbooks::refusedOnCopying()
{
    QFETCH(QByteArray, part);
    QFETCH(QByteArray, contents);
    QFETCH(QString, reason);
    QTemporaryDir out;
    // A part starting with "+" names an entry to add beside the standard parts, not one to
    // replace.
    TEntries entries = part.startsWith('+') ? FuzzSupport::WorkbookParts() : With(part, contents);
    if (part.startsWith('+'))
        entries.emplace_back(part.mid(1), contents);
    if (contents.isEmpty()) // the part is left out
        entries.erase(
            std::remove_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == part; }),
            entries.end());
    const QString path = Write("hostile.xlsx", entries);
    TBuiltinWorkbookEngine engine;
    QString error;
    QCOMPARE(engine.WriteCopy(path, FourTexts(), out.filePath("copy.xlsx"), error), EngineResult::Failed);
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Prefixes used where they are declared, around the rows or inside one tag, names in other scripts, and
// sound comments and processing instructions amid many rows, are copied, and the copy reads.
void TestHostileWorkbooks::declaredPrefixesCopied()
{
    // The root declares mc and x14ac, so rows anywhere below may use x14ac.
    const QByteArray head =
        R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
        R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" )"
        R"(xmlns:x14ac="http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac" mc:Ignorable="x14ac"><sheetData>)";
    QByteArray rows = RowsOfSharedText(60000);
    rows.replace(R"(<row r="2">)", R"(<row r="2" x14ac:dyDescent="0.25">)");
    // A comment with single hyphens and a processing instruction not named xml are both well
    // formed.
    rows.replace(R"(<row r="30000">)",
                 R"(<!-- a - b --><?keep this?><row r="30000" x14ac:dyDescent="0.25">)");
    // The prefix p is declared on the very tag that uses it.
    rows.replace(R"(<row r="40000">)", R"(<row r="40000" xmlns:p="urn:p" p:x="1">)");
    TEntries entries = With("xl/worksheets/sheet1.xml", head + rows + kSheetTail);
    // Element and attribute names in another script, one with a middle dot, and xml:space, whose
    // prefix never needs declaring.
    entries.emplace_back(
        "docProps/app.xml",
        R"(<Properties xmlns:vt="urn:vt"><vt:vector xml:space="preserve"><vt:i4>1</vt:i4></vt:vector>)"
        R"(<名称 属性·一="1"/></Properties>)");
    const QString path = Write("declared.xlsx", entries);
    const QString copy = dir_.filePath("declared-copy.xlsx");
    TBuiltinWorkbookEngine engine;
    QString error;
    QVERIFY2(engine.WriteCopy(path, FourTexts(), copy, error) == EngineResult::Done, qPrintable(error));
    QStringList read;
    QCOMPARE(engine.ReadSheet(copy, 1, read, error), EngineResult::Done);
    // All 60000 rows read back, and the second one ends with the four texts.
    QCOMPARE(read.size(), 60000);
    QVERIFY2(read.value(1).endsWith(QStringLiteral("广东\t广州\t移动\tGSM")), qPrintable(read.value(1)));
}

void TestHostileWorkbooks::climbingEntriesLeftOut()
{
    TEntries entries = FuzzSupport::WorkbookParts();
    // Entries that reach outside the package: parent references, an absolute path, and backslash
    // separators.
    entries.emplace_back("../../outside.txt", "climbs out");
    entries.emplace_back("/etc/absolute.txt", "absolute");
    entries.emplace_back("xl/media/..\\..\\back.txt", "climbs out with backslashes");
    const QString path = Write("climbing.xlsx", entries);
    const QString copy = dir_.filePath("climbing-copy.xlsx");
    TBuiltinWorkbookEngine engine;
    QString error;
    QCOMPARE(engine.WriteCopy(path, FourTexts(), copy, error), EngineResult::Done);
    const QStringList names = EntryNames(copy);
    QVERIFY(names.contains("xl/worksheets/sheet1.xml"));
    for (const QString& name : names)
        QVERIFY2(!name.contains("..") && !name.startsWith('/'), qPrintable(name));
    QStringList rows;
    QCOMPARE(engine.ReadSheet(copy, 1, rows, error), EngineResult::Done);
    // The copy's second row is the standard sheet's row 2 with the four texts after its two cells.
    QCOMPARE(rows.value(1), QStringLiteral("张三\t13800138000\t广东\t广州\t移动\tGSM"));
}

void TestHostileWorkbooks::notAWorkbookFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("pipe") << "pipe"
                          << "is not a file but a folder, pipe or device";
    QTest::newRow("device") << "device"
                            << "is not a file but a folder, pipe or device";
    QTest::newRow("folder") << "folder"
                            << "is not a file but a folder, pipe or device";
    QTest::newRow("name too long") << "long"
                                   << "is longer than the system allows";
    // For "missing" the path is left as it is and never created.
    QTest::newRow("missing") << "missing"
                             << "does not exist";
}

// Each is told for what it is, and reading never waits on a pipe.
void TestHostileWorkbooks::notAWorkbookFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QString path = dir_.filePath(kind + ".xlsx");
    if (kind == "pipe")
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 || errno == EEXIST);
    else if (kind == "device")
        path = "/dev/null";
    else if (kind == "folder")
        QVERIFY(QDir(dir_.path()).mkpath(kind + ".xlsx"));
    else if (kind == "long")
        path = dir_.filePath(QString(300, 'n') + ".xlsx");
    TBuiltinWorkbookEngine engine;
    QStringList rows;
    QString error;
    QCOMPARE(engine.ReadSheet(path, 1, rows, error), EngineResult::Failed);
    QVERIFY2(error.contains(reason), qPrintable(error));
}

// Part files of a process that is gone are removed when the next copy is written into their folder;
// those of a running process and files of other programs stay.
void TestHostileWorkbooks::leftoversOfKilledRunsRemoved()
{
    QTemporaryDir out;
    const QString path = Write("source.xlsx", FuzzSupport::WorkbookParts());
    const qint64 gone = 4194303; // above any process number this system hands out by default
    const QString mine = QString::number(QCoreApplication::applicationPid());
    // Named like part files for copy.xlsx but carrying a process number that is not running; one
    // has a further suffix after .part.
    const QStringList stale{".copy.xlsx.vorka-" + QString::number(gone) + "-1f.part",
                            ".copy.xlsx.vorka-" + QString::number(gone) + "-2e.part.Ab12Cd"};
    // These stay: a file with this process's own number, a .part file of another form, and one
    // whose process field is not a number.
    const QStringList kept{".copy.xlsx.vorka-" + mine + "-3d.part", "notes.part", ".other.vorka-x.part"};
    for (const QString& name : stale + kept) {
        QFile file(out.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    TBuiltinWorkbookEngine engine;
    QString error;
    QCOMPARE(engine.WriteCopy(path, FourTexts(), out.filePath("copy.xlsx"), error), EngineResult::Done);
    // Only the two stale files are gone, and copy.xlsx has been added.
    QStringList expected = kept + QStringList{"copy.xlsx"};
    expected.sort();
    // QDir::Hidden is needed because the part files start with a dot.
    QStringList left = QDir(out.path()).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    QCOMPARE(left, expected);
}

void TestHostileWorkbooks::copyTakesTheKindItsNameSays_data()
{
    const QString plain = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
    const QString plainTemplate =
        "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml";
    const QString macros = "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
    const QString macrosTemplate = "application/vnd.ms-excel.template.macroEnabled.main+xml";
    QTest::addColumn<QString>("source"); // the workbook part's content type; the file is named after it
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("copyType"); // empty: refused
    QTest::addColumn<QString>("reason");
    // In these rows a .xlsm copy gets the macro-enabled workbook type and a .xlsx copy the plain
    // one, whatever the source was.
    QTest::newRow("with macros, named as it is") << macros << "copy.xlsm" << macros << "";
    QTest::newRow("with macros, named .xlsx")
        << macros << "copy.xlsx"
        << ""
        << "book.xlsm holds macros, which a .xlsx file cannot carry; save the copy as .xlsm instead";
    QTest::newRow("with macros, named a template without")
        << macros << "copy.xltx"
        << ""
        << "book.xlsm holds macros, which a .xltx file cannot carry";
    // A template copied as .xlsx becomes a plain workbook.
    QTest::newRow("a template, named .xlsx") << plainTemplate << "copy.xlsx" << plain << "";
    QTest::newRow("a template, named as it is") << plainTemplate << "copy.xltx" << plainTemplate << "";
    QTest::newRow("a template with macros, named .xlsm") << macrosTemplate << "copy.xlsm" << macros << "";
    // A workbook without macros may still be saved as .xlsm.
    QTest::newRow("a workbook, named .xlsm") << plain << "copy.xlsm" << macros << "";
}

// A copy's name and the content type of its workbook part say the same kind, or it is refused in words.
void TestHostileWorkbooks::copyTakesTheKindItsNameSays()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, copyType);
    QFETCH(QString, reason);
    const QByteArray plainType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
    TEntries entries = FuzzSupport::WorkbookParts();
    // Index 0 holds the content types; the workbook part's plain type is swapped for source.
    entries[0].second.replace(plainType, source.toUtf8());
    // The file's suffix follows from the type; for example, the macro-enabled template type gives
    // book.xltm.
    const QString suffix = source.contains("template") ? (source.contains("macro") ? "xltm" : "xltx")
                                                       : (source.contains("macro") ? "xlsm" : "xlsx");
    const QString path = Write("book." + suffix, entries);
    QTemporaryDir out;
    TBuiltinWorkbookEngine engine;
    QString error;
    const EngineResult written = engine.WriteCopy(path, FourTexts(), out.filePath(target), error);
    // An empty copyType means refused, with the reason in error and no file left in the folder.
    if (copyType.isEmpty()) {
        QCOMPARE(written, EngineResult::Failed);
        QVERIFY2(error.contains(reason), qPrintable(error));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        return;
    }
    QVERIFY2(written == EngineResult::Done, qPrintable(error));
    TXlsxPackage copy;
    QByteArray types;
    // The copy's content types are read back to learn the type given to xl/workbook.xml.
    QVERIFY(copy.Open(out.filePath(target), error) && copy.Read("[Content_Types].xml", types, error));
    QCOMPARE(WorkbookContentType::Of(types, "xl/workbook.xml"), copyType);
    QStringList rows;
    QCOMPARE(engine.ReadSheet(out.filePath(target), 1, rows, error), EngineResult::Done);
    // The copy still reads, with the four texts in its second row.
    QCOMPARE(rows.value(1), QStringLiteral("张三\t13800138000\t广东\t广州\t移动\tGSM"));
}

QTEST_GUILESS_MAIN(TestHostileWorkbooks)
#include "tst_hostileworkbooks.moc"

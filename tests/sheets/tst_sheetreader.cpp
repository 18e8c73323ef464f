/*
 * Feeds hand-written worksheet XML to TXlsxSheetReader in chunks and checks the tab-separated rows
 * it yields. ReadInPieces wraps the XML in a stream callback that pushes chunks into the reader's
 * sink, using a fixed two-entry shared-string table and an optional number-row cut. Every case
 * runs across every piece size and run size, so a tag, entity or name split at any byte must give
 * the same rows. The cases cover what various writers produce, cutting rows while reading against
 * cutting whole rows afterwards, and refusal of malformed parts with no rows left behind.
 */
#include "sheets/TXlsxSheetReader.h"

#include "engine/NumberOnlyRows.h"
#include "engine/ResultColumn.h"
#include "engine/TFileList.h"
#include "jobs/TExeclOpr.h"

#include <QTest>

namespace {

// Reads `xml` in pieces of `piece` bytes (0: all at once), its rows in runs of about `runBytes` bytes
// (0: in one piece); false when it refused.
bool ReadInPieces(const QByteArray& xml, int piece, QStringList& rows, size_t runBytes = 0,
                  TNumberRowsCut* cut = nullptr)
{
    // Shared string index 0 is a and index 1 is b; the XML cases refer to them by index.
    TSharedStrings strings;
    strings.Add(u"a");
    strings.Add(u"b");
    TCellStyles styles;
    // A piece of 0 means one chunk. The step is at least 1 so the loop always advances; for empty
    // XML no chunk is sent at all.
    const qsizetype step = piece > 0 ? piece : std::max<qsizetype>(xml.size(), 1);
    const auto stream = [&](const TXlsxSheetReader::TSink& sink) {
        // Each sink call gets the next chunk. A sink that returns false ends the feed early, yet
        // the stream still returns true, so the outcome rests on Read's own result.
        for (qsizetype at = 0; at < xml.size(); at += step)
            if (!sink(xml.constData() + at, size_t(std::min(step, xml.size() - at))))
                return true;
        return true;
    };
    return TXlsxSheetReader::Read(stream, strings, styles, false, rows, runBytes, nullptr, cut);
}

// A row of inline texts from column A on; an empty text leaves its cell out.
QByteArray Row(int number, const QStringList& texts)
{
    // Rows and cells carry explicit r references. Columns are single letters starting at A, so a
    // row can hold at most 26 texts.
    QByteArray xml = "<row r=\"" + QByteArray::number(number) + "\">";
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // An empty text leaves its cell out, which makes gaps and narrower rows.
        if (!texts[i].isEmpty())
            xml += "<c r=\"" + QByteArray(1, char('A' + i)) + QByteArray::number(number) +
                   "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + texts[i].toUtf8() + "</t></is></c>";
    }
    return xml + "</row>";
}

QByteArray Sheet(const QByteArray& rows)
{
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
           rows + "</sheetData></worksheet>";
}

// A piece of 1 splits every tag and entity, while 0 feeds the whole part at once.
const int kPieces[] = {0, 1, 2, 5, 64};
// Rows read on the calling thread alone, and in runs cut before almost every row.
const size_t kRunSizes[] = {0, 1, 40};

} // namespace

class TstSheetReader : public QObject {
    Q_OBJECT

private slots:
    // What other writers put into a worksheet reads the same however the part is cut into pieces.
    void toleratesWriters_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("rows");
        // Without r attributes, cells and rows take the next position. Every row is padded with
        // tabs to the widest column, here C.
        QTest::newRow("prefixed names, no r attributes")
            << QByteArray("<x:worksheet xmlns:x=\"urn:x\"><x:sheetData><x:row><x:c><x:v>1</x:v></x:c>"
                          "<x:c t=\"inlineStr\"><x:is><x:t>b</x:t></x:is></x:c></x:row>"
                          "<x:row><x:c r=\"C2\"><x:v>3</x:v></x:c></x:row></x:sheetData></x:worksheet>")
            << QStringList{"1\tb\t", "\t\t3"};
        // The rich text runs join into one text, and the phonetic rPh text is dropped.
        QTest::newRow("rich text runs, phonetic hint left out")
            << Sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t "
                     "xml:space=\"preserve\">rich "
                     "</t></r><r><t>run</t></r><rPh sb=\"0\" eb=\"1\"><t>HINT</t></rPh></is></c></row>")
            << QStringList{"rich run"};
        QTest::newRow("references and CDATA")
            << Sheet(
                   "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a &amp; &#x41;&#66; &lt;&gt;&quot;&apos; "
                   "&#x4E2D;</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t><![CDATA[<x> & "
                   "y]]></t></is></c></row>")
            << QStringList{QStringLiteral("a & AB <>\"' 中\t<x> & y")};
        // CR LF counts as one line end. Each line end, tab and escaped _x0009_ becomes a single
        // space, so a cell never adds a row or a column.
        QTest::newRow("line ends and tabs inside a cell")
            << Sheet("<row r=\"1\"><c r=\"A1\" "
                     "t=\"inlineStr\"><is><t>line\r\nbreak\tx_x0009_y\rz</t></is></c></row>")
            << QStringList{"line break x y z"};
        // The byte-order mark, declaration, comments and processing instruction are skipped, and
        // the commented-out row 3 is not read. Row 1, which comes before row 2, is emitted empty
        // and padded to column B.
        QTest::newRow("declaration, comments, instructions, quotes, spaces")
            << QByteArray(
                   "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>\r\n<!-- made > by hand -->"
                   "<worksheet><sheetData>\r\n  <row r = '2' ><c r='B2' ><v>7</v></c><?pi x?></row>\r\n"
                   "  <!-- <row r=\"3\"><c><v>9</v></c></row> -->\r\n</sheetData></worksheet>\r\n")
            << QStringList{"\t", "\t7"};
        // Missing rows up to the last row with a value come out as empty rows. Row 12 holds only
        // an empty cell, so rows 10 to 12 are not emitted. Width is four columns, set by D8.
        QTest::newRow("gaps, rows with and without numbers, rows left empty, a prefix")
            << QByteArray("<x:worksheet xmlns:x=\"urn:x\"><x:sheetData><x:row "
                          "r=\"2\"><x:c><x:v>2</x:v></x:c></x:row>"
                          "<x:row><x:c r=\"B3\"><x:v>3</x:v></x:c></x:row><x:row r=\"6\"/><x:row r=\"8\">"
                          "<x:c r=\"D8\"><x:v>8</x:v></x:c></x:row><x:row><x:c><x:v>9</x:v></x:c></x:row>"
                          "<x:row r=\"12\"><x:c r=\"A12\"/></x:row></x:sheetData></x:worksheet>")
            << QStringList{"\t\t\t", "2\t\t\t", "\t3\t\t", "\t\t\t", "\t\t\t",
                           "\t\t\t", "\t\t\t",  "\t\t\t8", "9\t\t\t"};
        // Empty cells, styled or not, do not widen a row: C2 adds nothing, so the width stays two
        // columns.
        QTest::newRow("empty elements") << Sheet("<row r=\"1\"/><row r=\"2\"><c r=\"A2\" s=\"0\"/><c "
                                                 "r=\"B2\"><v>5</v></c><c r=\"C2\"/></row>")
                                        << QStringList{"\t", "\t5"};
        // Numbers are written from their value, so the leading zeros and the trailing zero of
        // -2.50 go. A boolean becomes TRUE, an error keeps its code, and a formula string gives
        // its cached result.
        QTest::newRow("shared strings, formula results, booleans, errors, numbers")
            << Sheet("<row r=\"1\"><c t=\"s\"><v>1</v></c><c t=\"str\"><f>A1&amp;\"x\"</f><v>bx</v></c>"
                     "<c t=\"b\"><v>1</v></c><c t=\"e\"><v>#N/A</v></c><c><v>0013800138000</v></c>"
                     "<c><v>13800138000</v></c><c><v>-2.50</v></c></row>")
            << QStringList{"b\tbx\tTRUE\t#N/A\t13800138000\t13800138000\t-2.5"};
    }
    void toleratesWriters()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, rows);
        for (const size_t runBytes : kRunSizes)
            for (const int piece : kPieces) {
                QStringList got;
                QVERIFY2(ReadInPieces(xml, piece, got, runBytes),
                         qPrintable(QStringLiteral("piece %1, run %2").arg(piece).arg(runBytes)));
                QCOMPARE(got, rows);
            }
    }

    // Rows cut to their number cells while read are what the whole rows give once their trailing blank
    // rows are dropped and they are cut afterwards, with the same last used column and text size.
    void cutRowsAsWholeRowsCut_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("cuts");
        const QString n = QStringLiteral("13800138000");
        // Row 4 is absent, rows 6 and 8 differ in width from the header, and row 8's number has a
        // trailing blank.
        QTest::newRow("number in the middle, gaps, wider and narrower rows")
            << Sheet(Row(1, {"名", "手机", "备注"}) + Row(2, {"甲", n, "x"}) + Row(3, {"乙", n}) +
                     Row(5, {"丙"}) + Row(6, {"", n, "", "", "far"}) + Row(7, {"", "", "y"}) +
                     Row(8, {"丁", "13900139000 "}))
            << true;
        QTest::newRow("number in the last column, some empty")
            << Sheet(Row(1, {"名", "手机"}) + Row(2, {"甲", n}) + Row(3, {"乙"}) + Row(5, {"", n}) +
                     Row(6, {"丙"}))
            << true;
        QTest::newRow("trailing rows of blanks, a far one among them")
            << Sheet(Row(1, {"名", "手机", "c"}) + Row(2, {"甲", n}) + Row(3, {"乙", n}) +
                     Row(4, {"", "", "", "", "  "}) + Row(6, {" "}))
            << true;
        QTest::newRow("trailing rows with text beside the number column only")
            << Sheet(Row(1, {"手机", "名"}) + Row(2, {n, "甲"}) + Row(3, {"", "乙"}) + Row(4, {"", "", "z"}))
            << true;
        QTest::newRow("rows without numbers, and a first data row that is blank")
            << Sheet(Row(1, {"手机"}) + Row(2, {n}) + Row(3, {" "}) + Row(4, {" "})) << true;
        // No r attributes here. Shared strings 0 and 1 fill text cells, and C4 jumps past an
        // unused column.
        QTest::newRow("rows named by position only")
            << Sheet("<row><c t=\"inlineStr\"><is><t>名</t></is></c></row><row><c/><c><v>13800138000</v></c>"
                     "</row><row><c t=\"s\"><v>0</v></c><c><v>13900139000</v></c></row><row><c r=\"C4\" "
                     "t=\"s\"><v>1</v></c></row>")
            << true;
        QTest::newRow("shared text in cut rows, in the number column too")
            << Sheet(Row(1, {"名", "手机", "备注"}) + Row(2, {"甲", n}) +
                     "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>0</v></c><c r=\"B3\" t=\"s\"><v> 1</v></c>"
                     "<c r=\"D3\" t=\"s\"><v>0</v></c></row><row r=\"4\"><c r=\"C4\" t=\"s\"><v>1</v></c>"
                     "</row>")
            << true;
        // The last three cases must not cut: row 2 has no number, row 2 is absent, or the sheet
        // has only two rows.
        QTest::newRow("no number in row 2") << Sheet(Row(1, {"名"}) + Row(2, {"甲"}) + Row(3, {n})) << false;
        QTest::newRow("no row 2") << Sheet(Row(1, {"名", n}) + Row(3, {"甲", n})) << false;
        QTest::newRow("two rows only") << Sheet(Row(1, {"名", "手机"}) + Row(2, {"甲", n})) << false;
    }
    void cutRowsAsWholeRowsCut()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, cuts);
        for (const size_t runBytes : kRunSizes) {
            QStringList whole;
            QVERIFY(ReadInPieces(xml, 0, whole, runBytes));
            // Text size is measured on the whole rows before trailing blank rows go, while the
            // last used column is taken after they go.
            const qint64 textBytes = TExeclOpr::UnicodeTextSize(whole);
            TRecordData expected;
            expected.SLData = whole;
            TExeclOpr::RemoveTrailingBlankRows(expected.SLData);
            const qint32 lastUsedColumn = ResultColumn::LastUsedColumn(expected.SLData);
            NumberOnlyRows::Keep(expected);
            // The cut is checked with the part fed whole and in three-byte pieces.
            for (const int piece : {0, 3}) {
                const QString where = QStringLiteral("piece %1, run %2").arg(piece).arg(runBytes);
                TNumberRowsCut cut;
                cut.numberColumn = [](QStringView row) { return NumberOnlyRows::ColumnOf(row, false); };
                QStringList got;
                QVERIFY2(ReadInPieces(xml, piece, got, runBytes, &cut), qPrintable(where));
                // Under three rows nothing is cut either way.
                QVERIFY2(cut.bCut == cuts || expected.SLData.size() < 3, qPrintable(where));
                // When no cut happened, the reader must give the whole rows untouched.
                if (!cut.bCut) {
                    QCOMPARE(got, whole);
                    continue;
                }
                QCOMPARE(got, expected.SLData);
                // Cut rows lose cells, so the reader must report the last used column and the text
                // size that the whole rows would have had.
                QCOMPARE(cut.iLastUsedColumn, lastUsedColumn);
                QCOMPARE(cut.iTextBytes, textBytes);
            }
        }
    }

    // A damaged part is refused wherever the pieces happen to end.
    void refusesMalformed_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::newRow("mismatched end tag") << Sheet("<row r=\"1\"><c><v>1</v></x></row>");
        QTest::newRow("cut off in a tag") << QByteArray("<worksheet><sheetData><row r=\"1\"><c r=\"A1");
        // Every row is closed but sheetData and worksheet are not, so reaching the end of input is
        // an error.
        QTest::newRow("cut off in an element") << QByteArray("<worksheet><sheetData><row r=\"1\"></row>");
        QTest::newRow("unknown entity")
            << Sheet("<row r=\"1\"><c t=\"inlineStr\"><is><t>&nbsp;</t></is></c></row>");
        // &#0; names a character XML cannot contain, so the reference is refused.
        QTest::newRow("character that XML cannot hold")
            << Sheet("<row r=\"1\"><c t=\"inlineStr\"><is><t>&#0;</t></is></c></row>");
        QTest::newRow("unquoted attribute") << Sheet("<row r=1><c><v>1</v></c></row>");
        QTest::newRow("attributes run together") << Sheet("<row r=\"1\"s=\"2\"><c><v>1</v></c></row>");
        QTest::newRow("text after the document") << Sheet("") + "junk";
        QTest::newRow("second document element") << Sheet("") + "<worksheet/>";
        QTest::newRow("document type") << "<!DOCTYPE worksheet [<!ENTITY e \"x\">]>" + Sheet("");
        // Row 6 coming after row 7 is refused rather than put back in order.
        QTest::newRow("rows out of order")
            << Sheet("<row r=\"5\"><c><v>1</v></c></row><row r=\"7\"><c><v>2</v></c></row><row "
                     "r=\"6\"><c><v>3</v></c></row>");
        // The input begins with a UTF-16 byte-order mark and must be refused.
        QTest::newRow("not UTF-8") << QByteArray("\xFF\xFE<\0w\0", 6);
        // Empty input has no document element and is refused.
        QTest::newRow("nothing") << QByteArray();
    }
    void refusesMalformed()
    {
        QFETCH(QByteArray, xml);
        for (const size_t runBytes : kRunSizes)
            for (const int piece : kPieces) {
                QStringList got;
                QVERIFY2(!ReadInPieces(xml, piece, got, runBytes),
                         qPrintable(QStringLiteral("piece %1, run %2").arg(piece).arg(runBytes)));
                // Rows read before the fault must not be left in got.
                QVERIFY(got.isEmpty());
            }
    }
};

QTEST_GUILESS_MAIN(TstSheetReader)
#include "tst_sheetreader.moc"

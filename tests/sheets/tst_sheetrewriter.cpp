#include "sheets/TXlsxSheetRewriter.h"

#include <QRegularExpression>
#include <QTest>

#include <algorithm>

Q_DECLARE_METATYPE(TSheetChanges)

namespace {

struct TResult {
    QByteArray xml;
    bool ok = false;
    bool declined = false;
    bool usedRuns = false;
};

// Rewrites `xml` fed in pieces of 7 bytes, its rows in runs of about `runBytes` bytes (0: in one piece).
TResult Rewrite(const QByteArray& xml, const TSheetChanges& changes, size_t runBytes)
{
    TResult result;
    QByteArray output;
    QByteArray blocks;
    TXlsxSheetRewriter rewriter(
        changes, output, [&blocks](QByteArray&& block) { blocks += block; }, runBytes);
    result.ok = true;
    for (qsizetype at = 0; at < xml.size() && result.ok; at += 7)
        result.ok =
            rewriter.Feed(xml.constData() + at, size_t(std::min<qsizetype>(7, xml.size() - at)), false);
    result.ok = result.ok && rewriter.Feed("", 0, true);
    result.declined = rewriter.Declined();
    result.usedRuns = rewriter.UsedRuns();
    result.xml = blocks + output;
    return result;
}

// Rows 1..`rows` with every fourth missing, every seventh without its number, some with spans.
QByteArray Rows(int rows, const QByteArray& prefix = QByteArray(), const QByteArray& extra = QByteArray())
{
    QByteArray xml;
    for (int r = 1; r <= rows; ++r) {
        if (r % 4 == 0)
            continue;
        const QByteArray n = QByteArray::number(r);
        const QByteArray number = r % 7 == 0 && (r - 1) % 4 != 0 ? QByteArray() : " r=\"" + n + "\"";
        const QByteArray spans = r % 3 == 0 ? " spans=\"1:2\"" : "";
        xml += "<" + prefix + "row" + number + spans + "><" + prefix + "c r=\"A" + n + "\"><" + prefix +
               "v>" + n + "</" + prefix + "v></" + prefix + "c><" + prefix + "c r=\"B" + n +
               "\" s=\"1\" t=\"s\"><" + prefix + "v>0</" + prefix + "v></" + prefix + "c></" + prefix +
               "row>";
        if (r == rows / 2)
            xml += extra;
    }
    return xml;
}

QByteArray Sheet(const QByteArray& rows, const QByteArray& prefix = QByteArray())
{
    const QByteArray ns = prefix.isEmpty() ? "xmlns" : "xmlns:" + prefix.chopped(1);
    return "<?xml version=\"1.0\"?>\n<" + prefix + "worksheet " + ns + "=\"urn:s\"><" + prefix +
           "dimension ref=\"A1:B60\"/><" + prefix + "sheetData>" + rows + "</" + prefix + "sheetData><" +
           prefix + "mergeCells count=\"1\"><" + prefix + "mergeCell ref=\"A10:B12\"/></" + prefix +
           "mergeCells></" + prefix + "worksheet>";
}

// Texts on every row up to 70 (rows that are missing and rows below the last one among them), every
// fifth row deleted.
TSheetChanges Changes()
{
    TSheetChanges changes;
    changes.firstCol = 2;
    for (int r = 1; r <= 70; ++r)
        if (r % 5 == 0)
            changes.deletedRows.push_back(r);
        else
            changes.writes.push_back(
                {r, {QStringLiteral("广东"), r % 2 ? QString() : QStringLiteral(" 深圳")}});
    return changes;
}

} // namespace

class TstSheetRewriter : public QObject {
    Q_OBJECT

private slots:
    // Rows rewritten in runs on worker threads join into the bytes that one pass over the part writes;
    // where a cut falls into a comment the runs fail and say so, and the part is rewritten in one piece.
    void runsWriteWhatOnePassWrites_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("commentCut");
        QTest::newRow("rows written, created, deleted") << Sheet(Rows(60)) << false;
        QTest::newRow("prefixed names") << Sheet(Rows(60, "x:"), "x:") << false;
        QTest::newRow("comment with row markup")
            << Sheet(Rows(60, QByteArray(), "<!-- <row r=\"31\"><c><v>1</v></c></row> -->")) << true;
        // Rows that state no number are cut before all the same, their numbers counted.
        const QByteArray unnumbered =
            QString::fromUtf8(Rows(60)).remove(QRegularExpression(R"( r="\d+")")).toUtf8();
        QTest::newRow("rows without numbers") << Sheet(unnumbered) << false;
        QTest::newRow("rows without numbers, a comment with row markup")
            << Sheet(QString::fromUtf8(Rows(60, QByteArray(), "<!-- <row><c><v>1</v></c></row> -->"))
                         .remove(QRegularExpression(R"( r="\d+")"))
                         .toUtf8())
            << true;
        QTest::newRow("no rows") << Sheet(QByteArray()) << false;
        // Markup far longer than a run or a piece: each is searched once as it streams in.
        QTest::newRow("long gap between rows")
            << Sheet(Rows(60, QByteArray(), QByteArray(5000, ' '))) << false;
        const QByteArray cell30 = "<c r=\"A30\"><v>30</v></c>";
        QTest::newRow("long row") << Sheet(Rows(60).replace("s=\"1\" t=\"s\"><v>0</v></c></row><row r=\"31\"",
                                                            "s=\"1\" t=\"s\"><v>0</v></c>" +
                                                                QByteArray("<c><v>1</v></c>").repeated(3000) +
                                                                "</row><row r=\"31\""))
                                  << false;
        QTest::newRow("long cell") << Sheet(Rows(60).replace(cell30, "<c r=\"A30\" t=\"inlineStr\"><is><t>" +
                                                                         QByteArray(5000, 'x') +
                                                                         "</t></is></c>"))
                                   << false;
    }
    void runsWriteWhatOnePassWrites()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, commentCut);
        const TSheetChanges changes = Changes();
        const TResult whole = Rewrite(xml, changes, 0);
        QVERIFY(whole.ok);
        QVERIFY(!whole.usedRuns);
        QVERIFY(whole.xml.contains("广东"));
        for (const size_t runBytes : {size_t(1), size_t(100), size_t(400)}) {
            const TResult runs = Rewrite(xml, changes, runBytes);
            if (commentCut && !runs.ok) {
                QVERIFY(runs.usedRuns);
                QVERIFY(!runs.declined);
                continue;
            }
            QVERIFY2(runs.ok, qPrintable(QString::number(runBytes)));
            QCOMPARE(runs.usedRuns, xml.contains("row"));
            QCOMPARE(runs.xml, whole.xml);
        }
    }

    // The dimension of the copy spans what stays of the old one and every cell written.
    void dimensionSpansWrittenCells_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("lastWrittenRow");
        QTest::addColumn<QByteArray>("dimension");
        // Texts in B and C on rows 1..69 (70 is deleted, as every fifth row): the last row written
        // is 69, the 56th after the deletions.
        QTest::newRow("both columns") << QStringList{"a", "b"} << 70 << QByteArray("A1:C56");
        QTest::newRow("first column only") << QStringList{"a", ""} << 70 << QByteArray("A1:B56");
        QTest::newRow("second column only") << QStringList{"", "b"} << 70 << QByteArray("A1:C56");
        QTest::newRow("within the old rows") << QStringList{"a", "b"} << 20 << QByteArray("A1:C48");
        QTest::newRow("nothing shown") << QStringList{"", ""} << 70 << QByteArray("A1:B48");
    }
    void dimensionSpansWrittenCells()
    {
        QFETCH(QStringList, texts);
        QFETCH(int, lastWrittenRow);
        QFETCH(QByteArray, dimension);
        TSheetChanges changes;
        changes.firstCol = 2;
        for (int r = 1; r <= 70; ++r)
            if (r % 5 == 0)
                changes.deletedRows.push_back(r);
            else if (r <= lastWrittenRow)
                changes.writes.push_back({r, texts});
        const TResult result = Rewrite(Sheet(Rows(60)), changes, 0);
        QVERIFY(result.ok);
        QVERIFY2(result.xml.contains("<dimension ref=\"" + dimension + "\"/>"),
                 result.xml.left(200).constData());
    }

    // Writes that come out of order, twice for a row or outside the sheet are put in order, joined (the
    // later texts win in the places they have) and left out: the copy is what the tidy writes make.
    void untidyWritesAsTheirTidyForm_data()
    {
        QTest::addColumn<TSheetChanges>("untidy");
        QTest::addColumn<TSheetChanges>("tidy");
        const TSheetChanges tidy = Changes();
        TSheetChanges reversed = tidy;
        std::reverse(reversed.writes.begin(), reversed.writes.end());
        QTest::newRow("rows descending") << reversed << tidy;

        TSheetChanges twice = tidy;
        TSheetChanges joined = tidy;
        // Row 3 ("广东", "") then ("x"): "x" and ""; row 8 ("广东", " 深圳") then ("", "y", "z").
        twice.writes.insert(twice.writes.begin() + 3, {3, {QStringLiteral("x")}});
        twice.writes.push_back({8, {QString(), QStringLiteral("y"), QStringLiteral("z")}});
        for (TRowValues& values : joined.writes)
            if (values.row == 3)
                values.texts = {QStringLiteral("x"), QString()};
            else if (values.row == 8)
                values.texts = {QString(), QStringLiteral("y"), QStringLiteral("z")};
        QTest::newRow("rows written twice") << twice << joined;

        TSheetChanges outside = tidy;
        outside.writes.insert(outside.writes.begin(), {0, {QStringLiteral("row 0")}});
        outside.writes.insert(outside.writes.begin() + 5, {6, QStringList()});
        outside.writes.push_back({1048577, {QStringLiteral("below the last row")}});
        outside.writes.push_back({71, QStringList(16384, QStringLiteral("past XFD"))});
        QTest::newRow("writes outside the sheet") << outside << tidy;
    }
    void untidyWritesAsTheirTidyForm()
    {
        QFETCH(TSheetChanges, untidy);
        QFETCH(TSheetChanges, tidy);
        const QByteArray xml = Sheet(Rows(60));
        for (const size_t runBytes : {size_t(0), size_t(100)}) {
            const TResult expected = Rewrite(xml, tidy, runBytes);
            const TResult result = Rewrite(xml, untidy, runBytes);
            QVERIFY(expected.ok);
            QVERIFY(result.ok);
            QCOMPARE(result.xml, expected.xml);
        }
    }

    // What cannot be rewritten in place is refused in runs as in one piece.
    void runsRefuseWhatOnePassRefuses_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("declined");
        QTest::newRow("formula in a sheet losing rows")
            << Sheet(Rows(60, QByteArray(), "<row r=\"31\"><c r=\"A31\"><f>A1</f><v>1</v></c></row>"))
            << true;
        QTest::newRow("rows out of order")
            << Sheet(Rows(60, QByteArray(), "<row r=\"3\"><c r=\"A3\"><v>1</v></c></row>")) << false;
        QTest::newRow("broken markup")
            << Sheet(Rows(60, QByteArray(), "<row r=\"31\"><c></x></row>")) << false;
    }
    void runsRefuseWhatOnePassRefuses()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, declined);
        const TSheetChanges changes = Changes();
        for (const size_t runBytes : {size_t(0), size_t(1), size_t(100)}) {
            const TResult result = Rewrite(xml, changes, runBytes);
            QVERIFY(!result.ok);
            if (runBytes == 0)
                QCOMPARE(result.declined, declined);
            else
                QVERIFY(result.usedRuns || result.declined == declined);
        }
    }
};

QTEST_GUILESS_MAIN(TstSheetRewriter)
#include "tst_sheetrewriter.moc"

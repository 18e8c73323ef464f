/*
 * Rewrites one worksheet part as it streams past. Rows named in the changes get their cells
 * written as inline text, deleted rows are dropped and the rows, cells and row-referring parts
 * after them are renumbered, and all other bytes are copied as they came. A TPlan is built once
 * from the changes and shared through a shared_ptr by the main rewriter and by the rewriters that
 * ScanRun makes for each run of a big sheet's rows; JoinRun then passes what the main rewriter
 * wrote, followed by each run's output, to the blocks callback. Parser events arrive in OnStart,
 * OnEnd, OnText and OnDefault: depth_ tracks nesting, and suppress_ counts the levels of an
 * element being dropped. Declining (formulas, or parts that refer to rows) and failing (damaged
 * markup) both stop the scanner, and the first reason is kept.
 */
#include "sheets/TXlsxSheetRewriter.h"

#include "sheets/TXmlCharCheck.h"
#include "sheets/XlsxText.h"

#include <QCoreApplication>
#include <algorithm>
#include <climits>
#include <cstring>
#include <charconv>
#include <initializer_list>

namespace {

// Both names must be non-null and terminated; the first-letter test spares most calls to strcmp.
inline bool Eq(const char* a, const char* b)
{
    return a[0] == b[0] && std::strcmp(a, b) == 0; // most names differ in their first letter
}

// Worksheet parts that stay exact when rows are deleted, because nothing in them refers to rows or
// because their references are renumbered here.
bool KnownWhenDeleting(const char* local)
{
    static const char* const known[] = {"sheetPr",
                                        "dimension",
                                        "sheetViews",
                                        "sheetFormatPr",
                                        "cols",
                                        "sheetData",
                                        "sheetCalcPr",
                                        "sheetProtection",
                                        "autoFilter",
                                        "sortState",
                                        "mergeCells",
                                        "phoneticPr",
                                        "conditionalFormatting",
                                        "dataValidations",
                                        "hyperlinks",
                                        "printOptions",
                                        "pageMargins",
                                        "pageSetup",
                                        "headerFooter"};
    // `local` is the name without its prefix; when rows are deleted, any top-level element not in
    // this list makes StartTopLevel decline the rewrite.
    for (const char* k : known)
        if (Eq(local, k))
            return true;
    return false;
}

// Writes a parsed attribute value back inside double quotes, with std::string or QByteArray as
// `out`. Tab, newline and carriage return become character references because a reader normalises
// raw ones in an attribute to spaces. Example: a"b becomes a&quot;b.
template <typename Bytes> void AppendAttrValue(Bytes& out, const char* value)
{
    // The leading run that needs no escaping is found first and added in one append; the loop
    // below handles the rest one byte at a time.
    const char* p = value;
    while (*p && *p != '&' && *p != '<' && *p != '>' && *p != '"' && *p != '\t' && *p != '\n' && *p != '\r')
        ++p;
    out.append(value, p - value);
    for (; *p; ++p) {
        switch (*p) {
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        case '"':
            out.append("&quot;");
            break;
        case '\t':
            out.append("&#9;");
            break;
        case '\n':
            out.append("&#10;");
            break;
        case '\r':
            out.append("&#13;");
            break;
        default:
            out.push_back(*p);
        }
    }
}

// Appends the pieces with one growth of `out`: the tags the rewriter makes are a few short pieces each,
// and a big sheet has tens of millions of them; a call per piece costs more than copying the bytes.
void AppendPieces(QByteArray& out, std::initializer_list<QByteArrayView> pieces)
{
    // The total is summed first so `out` is resized once; the second loop skips empty views, whose
    // data pointer may be null.
    qsizetype total = 0;
    for (const QByteArrayView piece : pieces)
        total += piece.size();
    const qsizetype at = out.size();
    out.resize(at + total);
    char* to = out.data() + at;
    for (const QByteArrayView piece : pieces)
        if (!piece.isEmpty()) {
            std::memcpy(to, piece.data(), size_t(piece.size()));
            to += piece.size();
        }
}

void AppendNumber(QByteArray& out, int value)
{
    // Sixteen bytes hold the digits and sign of any int; to_chars adds no terminator, so the
    // length comes from the returned pointer.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end - digits);
}

void SetNumber(QByteArray& out, int value)
{
    out.truncate(0);
    AppendNumber(out, value);
}

inline bool IsSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// A byte that may belong to a reference or a name in a formula: '$' of absolute references, '.'
// and '\' of names, and bytes from 0x80 up, which are parts of UTF-8 letters.
bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '$' || c == '\\' || static_cast<unsigned char>(c) >= 0x80;
}

} // namespace

TXlsxSheetRewriter::TPlan::TPlan(const TSheetChanges& changes)
    : shifter(changes.deletedRows), firstCol(changes.firstCol)
{
    // A write fits when its row lies in 1..1048576, it has at least one text, and its last column
    // is at most 16384 (XFD). Example: firstCol 16380 with 5 texts ends at 16384 and fits; with 6
    // texts it would end at 16385 and is left out.
    const auto fits = [&changes](const TRowValues& values) {
        return values.row >= 1 && values.row <= 1048576 && !values.texts.isEmpty() && changes.firstCol >= 1 &&
               changes.firstCol + values.texts.size() - 1 <= 16384;
    };
    bool asGiven = true;
    // Stops at the first write that does not fit or does not rise above the one before it; the
    // partial maxTexts gathered so far is reset below.
    for (size_t i = 0; i < changes.writes.size() && asGiven; ++i) {
        const TRowValues& values = changes.writes[i];
        asGiven = fits(values) && (i == 0 || changes.writes[i - 1].row < values.row);
        maxTexts = std::max(maxTexts, size_t(values.texts.size()));
    }
    if (asGiven) {
        rowWrites = std::span<const TRowValues>(changes.writes.data(), changes.writes.size());
        return;
    }
    maxTexts = 0;
    for (const TRowValues& values : changes.writes)
        if (fits(values))
            ownWrites.push_back(values);
    // A stable sort keeps the given order among writes to the same row, so that "later" in the
    // merge below means later in the changes.
    std::stable_sort(ownWrites.begin(), ownWrites.end(),
                     [](const TRowValues& a, const TRowValues& b) { return a.row < b.row; });
    // A row written twice: the later texts win where both have one.
    size_t kept = 0;
    // Merges writes to the same row and compacts the list in place, with `kept` counting distinct
    // rows. Example: row 5 ["a","b"] followed by row 5 ["x"] gives ["x","b"]; a longer later list
    // extends the joined one.
    for (size_t i = 0; i < ownWrites.size(); ++i) {
        if (kept > 0 && ownWrites[kept - 1].row == ownWrites[i].row) {
            QStringList& joined = ownWrites[kept - 1].texts;
            const QStringList& later = ownWrites[i].texts;
            for (qsizetype t = 0; t < later.size(); ++t) {
                if (joined.size() <= t)
                    joined.append(QString());
                joined[t] = later.at(t);
            }
        } else if (kept++ != i) {
            ownWrites[kept - 1] = std::move(ownWrites[i]);
        }
    }
    ownWrites.resize(kept);
    for (const TRowValues& values : ownWrites)
        maxTexts = std::max(maxTexts, size_t(values.texts.size()));
    rowWrites = ownWrites;
}

// Rows are read in runs only when a blocks callback is given and runBytes is above 0; otherwise
// everything goes to `output`.
TXlsxSheetRewriter::TXlsxSheetRewriter(const TSheetChanges& changes, QByteArray& output,
                                       std::function<void(QByteArray&&)> blocks, size_t runBytes)
    : TXlsxSheetRewriter(std::make_shared<const TPlan>(changes), output)
{
    blocks_ = std::move(blocks);
    if (blocks_ && runBytes > 0)
        runs_ = std::make_unique<TSheetRowRuns>(static_cast<TSheetRowRuns::THandler&>(*this), runBytes);
}

// The form ScanRun uses for each run: the plan is shared, not rebuilt, and whether rows are
// deleted is read from it once.
TXlsxSheetRewriter::TXlsxSheetRewriter(std::shared_ptr<const TPlan> plan, QByteArray& output)
    : out_(output), plan_(std::move(plan)), shifter_(plan_->shifter), rowWrites_(plan_->rowWrites),
      firstCol_(plan_->firstCol), rowCursor_(shifter_)
{
    deleting_ = shifter_.Deleting();
}

// Feeds the markup outside runs. When checking, the skeleton's well-formedness is tested
// alongside: a fault is only recorded in markupFault_, not treated as a failure, and the prefixes
// it gathers are later handed to the runs for their namespace checks.
bool TXlsxSheetRewriter::FeedMarkup(const char* data, size_t size, bool last)
{
    if (checkMarkup_) {
        if (!skeletonCheck_)
            skeletonCheck_ = std::make_unique<TXmlWellFormed>();
        if (!markupFault_ && !skeletonCheck_->Check(data, size, last))
            markupFault_ = true;
    }
    if (!TXmlScanner::Feed(data, size, last)) {
        Fail(ErrorText());
        return false;
    }
    return true;
}

// Runs off the calling thread, so it changes nothing in this rewriter: a fresh rewriter sharing
// the plan scans the run's bytes into the run's own output. It starts at depth 2, inside
// sheetData, with the prefix and cell opener already learned.
void TXlsxSheetRewriter::ScanRun(TSheetRowRuns::TRun& run) const
{
    auto& result = static_cast<TRewrittenRun&>(run);
    result.output.reserve(run.xml.size() * 2 + 4096);
    TXlsxSheetRewriter part(plan_, result.output);
    part.StartInside(2);
    part.depth_ = 2;
    part.inSheetData_ = true;
    part.prefix_ = prefix_;
    part.cellOpen_ = cellOpen_;
    // Set one below the run's first row, so that row passes the ascending test in StartRow;
    // rowLimit_ makes any row at or past endRow fail.
    part.rowNumber_ = std::max(run.firstRow, 1) - 1;
    part.rowLimit_ = run.endRow;
    part.spans_ = true;
    // The run's own scan is as strict as the scanner; what strict readers ask beyond that is checked on
    // the way (characters here, names and references as tags and texts pass), not by a second parse.
    part.checkRun_ = checkMarkup_;
    part.runPrefixes_ = skeletonCheck_ ? &skeletonCheck_->Prefixes() : nullptr;
    TXmlCharCheck characters;
    const bool charactersSound =
        !checkMarkup_ ||
        (characters.Feed(run.xml.constData(), size_t(run.xml.size())) && characters.Finish());
    const auto byRow = [](const TRowValues& w, int row) { return w.row < row; };
    // The first write at or after the run's first row. Example: with writes to rows 50, 101 and
    // 200 and a run starting at 101, the index is 1.
    part.nextRowWrite_ =
        size_t(std::lower_bound(rowWrites_.begin(), rowWrites_.end(), part.rowNumber_ + 1, byRow) -
               rowWrites_.begin());
    result.ok = part.TXmlScanner::Feed(run.xml.constData(), size_t(run.xml.size()), true);
    // Written rows that fall after the run's last sheet row but before the next run begins are
    // emitted here, since no later StartRow in this run will reach them.
    if (result.ok && run.endRow > 0)
        part.WriteCreatedRowsBefore(run.endRow);
    part.Sink(); // the last span
    // Markup soundness only counts when the scan itself succeeded.
    result.markupSound = !result.ok || (charactersSound && !part.markupFault_);
    // When the run's end was counted, its last row must be exactly endRow - 1; otherwise the run
    // is not accepted.
    result.ok = result.ok && !part.declined_ && !part.failed_ &&
                (!run.endCounted || part.rowNumber_ == run.endRow - 1);
    result.lastRow = part.rowNumber_;
    result.nextRowWrite = part.nextRowWrite_;
}

// What the main rewriter wrote before this run is passed on first, so the blocks arrive in
// document order; out_ is then set to a plain empty array for what follows.
bool TXlsxSheetRewriter::JoinRun(TSheetRowRuns::TRun& run)
{
    auto& result = static_cast<TRewrittenRun&>(run);
    if (!out_.isEmpty()) {
        blocks_(std::move(out_));
        out_ = QByteArray();
    }
    blocks_(std::move(result.output));
    markupFault_ = markupFault_ || !result.markupSound;
    // Taking the maximum keeps the row number and the write cursor from going back if a run ends
    // earlier than what is already known.
    rowNumber_ = std::max(rowNumber_, result.lastRow);
    nextRowWrite_ = std::max(nextRowWrite_, result.nextRowWrite);
    return true;
}

// After a decline or failure nothing more is read. When runs are in use and the scanner was not
// stopped, a false result means a run failed, so a general message replaces the scanner's own
// error.
bool TXlsxSheetRewriter::Feed(const char* data, size_t size, bool last)
{
    if (declined_ || failed_)
        return false;
    const bool fed = runs_ ? runs_->Feed(data, size, last) : TXmlScanner::Feed(data, size, last);
    if (!fed) {
        Fail(runs_ && !Stopped()
                 ? QCoreApplication::translate("TXlsxSheetRewriter", "the rows could not be read")
                 : ErrorText());
        return false;
    }
    // Reaching the final piece without having seen sheetData fails the rewrite.
    if (last && !sheetDataDone_)
        Fail(QCoreApplication::translate("TXlsxSheetRewriter", "the worksheet has no cell data"));
    return !declined_ && !failed_;
}

// Only the first decline or failure is recorded, and either one stops the scanner; a decline
// refuses the rewrite because of what the sheet holds, not because it is damaged.
void TXlsxSheetRewriter::Decline(const QString& reason)
{
    if (declined_ || failed_)
        return;
    declined_ = true;
    reason_ = reason;
    Stop(reason);
}

void TXlsxSheetRewriter::Fail(const QString& reason)
{
    if (declined_ || failed_)
        return;
    failed_ = true;
    reason_ = reason;
    Stop(reason);
}

// Copies the raw bytes of the current event unless it lies inside an element being dropped.
void TXlsxSheetRewriter::Copy()
{
    if (suppress_ == 0)
        CopyRaw(CurrentData(), CurrentSize());
}

// Raw pieces the scanner reports outside tags and text: markup starting with '<' is checked as a
// special construct, anything else as text.
void TXlsxSheetRewriter::OnDefault(const char* raw, size_t size)
{
    if (checkRun_ && !markupFault_ && size > 0)
        markupFault_ = raw[0] == '<' ? TXmlWellFormed::SpecialFault(raw, size) != nullptr
                                     : !TXmlWellFormed::TextSound(raw, size);
    if (suppress_ == 0)
        CopyRaw(raw, size);
}

// In a run, raw pieces that lie next to each other in the run's bytes only widen a pointer span,
// which is appended in one piece when another piece breaks the span or Sink() is asked for. Inside
// a buffered container the bytes go straight to the sink.
void TXlsxSheetRewriter::CopyRaw(const char* data, size_t size)
{
    if (!spans_ || buffering_) {
        Sink().append(data, qsizetype(size));
        return;
    }
    if (spanBegin_ && data == spanEnd_) {
        spanEnd_ += size;
        return;
    }
    if (spanBegin_)
        FlushSpan();
    spanBegin_ = data;
    spanEnd_ = data + size;
}

void TXlsxSheetRewriter::FlushSpan()
{
    AppendPieces(out_, {QByteArrayView(spanBegin_, spanEnd_ - spanBegin_)});
    spanBegin_ = spanEnd_ = nullptr;
}

// The text is gathered for the reference test on rule formulas; it is still copied like any other
// text.
void TXlsxSheetRewriter::OnText(const char* text, int size)
{
    formulaText_.append(text, size);
    Copy();
}

// Rebuilds a start tag from its parsed attributes: `replaceKey` takes `value`, `extraKey` takes
// `extraValue`, and `dropKey` is left out. Keys that are missing are appended at the end.
void TXlsxSheetRewriter::WriteStartTag(const char* name, const char** attrs, const char* replaceKey,
                                       const QByteArray* value, bool empty, const char* dropKey,
                                       const char* extraKey, const QByteArray* extraValue)
{
    if (suppress_ > 0)
        return;
    // Built apart and added in one piece: a big sheet has millions of these tags.
    std::string& tag = tagText_;
    tag.assign(1, '<').append(name);
    bool replaced = false, extraDone = false;
    for (const char** a = attrs; *a; a += 2) {
        const char* key = a[0];
        const char* val = a[1];
        if (replaceKey && Eq(key, replaceKey)) {
            replaced = true;
            // The attribute values from the scanner are unescaped text, so every value, including
            // a replacement, goes through AppendAttrValue.
            val = value->constData();
        } else if (extraKey && Eq(key, extraKey)) {
            extraDone = true;
            val = extraValue->constData();
        } else if (dropKey && Eq(key, dropKey)) {
            continue;
        }
        tag.append(1, ' ').append(key).append("=\"");
        AppendAttrValue(tag, val);
        tag.push_back('"');
    }
    if (replaceKey && !replaced)
        tag.append(1, ' ').append(replaceKey).append("=\"").append(value->constData()).push_back('"');
    if (extraKey && !extraDone)
        tag.append(1, ' ').append(extraKey).append("=\"").append(extraValue->constData()).push_back('"');
    tag.append(empty ? "/>" : ">");
    Sink().append(tag.data(), qsizetype(tag.size()));
}

// Walks the raw tag: past its name, then each attribute's name, its opening quote and the matching
// closing quote. Names are compared whole, so "r" does not match "ref". Example: <row r="7"
// spans="1:3"> with "5" becomes <row r="5" spans="1:3">, keeping every other byte as written.
bool TXlsxSheetRewriter::CopyWithValue(const char* key, QByteArrayView value)
{
    // The start tag as written with one attribute's value replaced: the quick way for the millions of
    // row and cell tags whose number changes. False when the tag does not have the attribute.
    const char* raw = CurrentData();
    const char* end = raw + CurrentSize();
    const size_t keySize = std::strlen(key);
    const char* p = raw + 1;
    while (p < end && !IsSpace(*p) && *p != '>' && *p != '/')
        ++p;
    for (;;) {
        while (p < end && IsSpace(*p))
            ++p;
        if (p == end || *p == '>' || *p == '/')
            return false;
        const char* name = p;
        while (p < end && *p != '=' && !IsSpace(*p))
            ++p;
        const bool match = size_t(p - name) == keySize && std::memcmp(name, key, keySize) == 0;
        while (p < end && *p != '"' && *p != '\'')
            ++p;
        if (p == end)
            return false;
        const char* valueBegin = p + 1;
        const char* valueEnd =
            static_cast<const char*>(std::memchr(valueBegin, *p, size_t(end - valueBegin)));
        if (!valueEnd)
            return false;
        if (match) {
            AppendPieces(Sink(), {QByteArrayView(raw, valueBegin - raw), value,
                                  QByteArrayView(valueEnd, end - valueEnd)});
            return true;
        }
        p = valueEnd + 1;
    }
}

// The digits are stored without a terminator; their count gives the length.
void TXlsxSheetRewriter::SetNewRow(int row)
{
    // Its digits made once: every cell of the row repeats them.
    newRowNumber_ = row;
    newRowDigitCount_ =
        int(std::to_chars(newRowDigits_, newRowDigits_ + sizeof newRowDigits_, row).ptr - newRowDigits_);
}

// Example: column 6 in copied row 17 gives "F17"; the view points into `ref`, so it is valid only
// while that buffer lives.
QByteArrayView TXlsxSheetRewriter::CellRef(char (&ref)[kCellRefMax], int column) const
{
    // "F17": column letters, then the row's number in the copy.
    const int letters = XlsxText::WriteColumnName(ref, column);
    std::memcpy(ref + letters, newRowDigits_, size_t(newRowDigitCount_));
    return QByteArrayView(ref, letters + newRowDigitCount_);
}

// Returns what follows a cell's reference for an inline-string cell: the type,
// <is><t>text</t></is> and the closing </c>, all with the sheet's prefix. `text` is never empty
// here, since WriteCell calls this only for cells with text; xml:space keeps leading and trailing
// blanks.
QByteArray TXlsxSheetRewriter::TextCellTail(const QString& text) const
{
    QByteArray tail(" t=\"inlineStr\"><");
    tail.append(prefix_).append("is><").append(prefix_).append('t');
    if (text.front().isSpace() || text.back().isSpace())
        tail.append(" xml:space=\"preserve\"");
    tail.append('>');
    XlsxText::AppendXmlText(tail, text);
    tail.append("</").append(prefix_).append("t></").append(prefix_).append("is></");
    tail.append(prefix_).append("c>");
    return tail;
}

// Two caches. The recent slot is keyed by the string's data pointer and size. Multiplying the
// pointer by a large odd constant and keeping the top 10 bits gives a slot from 0 to 1023 before
// the modulo. The returned reference stays valid only until the next call.
const QByteArray& TXlsxSheetRewriter::CellTail(const QString& text)
{
    // The rows share their texts (one list per result), and the changes stay as they are while the
    // rewrite runs: a text seen at the same place is the same text, known without hashing it.
    const size_t slot = size_t((quint64(quintptr(text.constData())) * 0x9E3779B97F4A7C15ULL) >> 54);
    TRecentTail& recent = recentTails_[slot % recentTails_.size()];
    if (recent.text == text.constData() && recent.size == text.size())
        return recent.tail;
    // What follows the reference is the same for every cell that shows the same text; few texts
    // repeat over many rows (provinces, carriers), so it is made once per text.
    auto found = cellTails_.constFind(text);
    if (found == cellTails_.constEnd()) {
        // Past 100000 distinct texts, new tails are built fresh into otherTail_ on each call
        // rather than stored, which bounds the map.
        if (cellTails_.size() >= 100000) {
            otherTail_ = TextCellTail(text);
            return otherTail_;
        }
        found = cellTails_.insert(text, TextCellTail(text));
    }
    recent = {text.constData(), text.size(), found.value()};
    return recent.tail;
}

// An empty text without a style writes nothing, so a replaced cell with no text and no style
// disappears; an empty text with a style keeps the cell as <c r=".." s=".."/>. Example: column 2
// of row 5 with "x" and style 3 gives <c r="B5" s="3" t="inlineStr"><is><t>x</t></is></c>.
void TXlsxSheetRewriter::WriteCell(int column, const QString& text, const QByteArray& style)
{
    if (text.isEmpty() && style.isEmpty())
        return;
    char refText[kCellRefMax];
    const QByteArrayView ref = CellRef(refText, column);
    QByteArray& sink = Sink();
    if (style.isEmpty()) {
        AppendPieces(sink, {cellOpen_, ref, "\"", CellTail(text)});
        return;
    }
    AppendPieces(sink, {cellOpen_, ref, "\" s=\""});
    AppendAttrValue(sink, style.constData());
    sink.append('"');
    sink.append(text.isEmpty() ? QByteArray("/>") : CellTail(text));
}

// Writes a row that is not in the sheet; rows whose texts are all empty are skipped, and the row
// number is the one it gets in the copy.
void TXlsxSheetRewriter::WriteRow(const TRowValues& row)
{
    bool any = false;
    for (const QString& text : row.texts)
        any = any || !text.isEmpty();
    if (!any)
        return;
    SetNewRow(rowCursor_.NewRow(row.row));
    AppendPieces(Sink(), {"<", prefix_, "row r=\"", NewRowDigits(), "\">"});
    for (size_t i = 0; i < size_t(row.texts.size()); ++i)
        WriteCell(Column(i), row.texts.at(qsizetype(i)), QByteArray());
    Sink().append("</").append(prefix_).append("row>");
}

// Written rows numbered below `row` that the sheet does not hold; the cursor also passes deleted
// ones, which are not written. INT_MAX writes all that remain.
void TXlsxSheetRewriter::WriteCreatedRowsBefore(int row)
{
    while (nextRowWrite_ < rowWrites_.size() && rowWrites_[nextRowWrite_].row < row) {
        const TRowValues& rw = rowWrites_[nextRowWrite_++];
        if (!rowCursor_.IsDeleted(rw.row))
            WriteRow(rw);
    }
}

// Writes the row's new cells whose columns come before `column`, so that cells stay in column
// order among the sheet's own cells.
void TXlsxSheetRewriter::FlushCellsBefore(int column)
{
    if (!rowWrite_)
        return;
    while (nextCell_ < size_t(rowWrite_->texts.size()) && Column(nextCell_) < column) {
        WriteCell(Column(nextCell_), rowWrite_->texts.at(qsizetype(nextCell_)), QByteArray());
        ++nextCell_;
    }
}

// The formula test while deleting comes before the suppression test, so a formula declines the
// rewrite even inside a row being dropped.
void TXlsxSheetRewriter::OnStart(const char* name, const char** attrs)
{
    if (checkRun_ && !markupFault_ && !TXmlWellFormed::PlainTag(name, attrs)) {
        const char* which = nullptr;
        markupFault_ = TXmlWellFormed::TagFault(name, attrs, which) != nullptr ||
                       (runPrefixes_ && TXmlWellFormed::NamespaceFault(name, attrs, *runPrefixes_, which));
    }
    ++depth_;
    const char* local = LocalName(name);
    if (deleting_ && Eq(local, "f")) {
        Decline(
            QCoreApplication::translate("TXlsxSheetRewriter", "rows are deleted in a sheet with formulas"));
        return;
    }
    if (suppress_ > 0) {
        ++suppress_;
        // A formula carrying ref inside a replaced cell is one that other cells share, and
        // dropping it would leave those cells without their formula.
        if (replacingCell_ && Eq(local, "f") && Attr(attrs, "ref"))
            Decline(QCoreApplication::translate("TXlsxSheetRewriter",
                                                "a written cell holds a formula that other cells share"));
        return;
    }
    if (depth_ == 1) {
        Copy();
        return;
    }
    if (depth_ == 2) {
        StartTopLevel(local, name, attrs);
        return;
    }
    if (inSheetData_ && depth_ == 3 && Eq(local, "row")) {
        StartRow(name, attrs);
        return;
    }
    if (inRow_ && depth_ == 4 && Eq(local, "c")) {
        StartCell(name, attrs);
        return;
    }
    // Children of mergeCells or dataValidations: a mergeCell's ref range or a dataValidation's
    // sqref list is renumbered. One left with nothing is dropped, and only kept ones are counted
    // for the rewritten count. Example: A5:B5 with row 5 deleted leaves nothing and is dropped.
    if (buffering_ && depth_ == 3) {
        const bool merge = Eq(local, "mergeCell");
        const char* key = merge ? "ref" : "sqref";
        const char* value = Attr(attrs, key);
        QByteArray shifted =
            value ? (merge ? shifter_.ShiftRange(value) : shifter_.ShiftList(value)) : QByteArray();
        if (merge && !shifted.contains(':'))
            shifted.clear(); // a merge that shrank to one cell is no merge
        if (value && shifted.isEmpty()) {
            suppress_ = 1;
            return;
        }
        ++containerCount_;
        if (value)
            WriteStartTag(name, attrs, key, &shifted, CurrentIsEmptyElement());
        else
            Copy();
        return;
    }
    if (deleting_ && Eq(local, "hyperlink")) {
        const char* value = Attr(attrs, "ref");
        // A hyperlink without ref gets a placeholder so that it is not dropped, and it is copied
        // unchanged.
        const QByteArray shifted = value ? shifter_.ShiftRange(value) : QByteArray("x");
        if (shifted.isEmpty()) {
            suppress_ = 1;
            return;
        }
        if (value)
            WriteStartTag(name, attrs, "ref", &shifted, CurrentIsEmptyElement());
        else
            Copy();
        return;
    }
    if (deleting_ && (Eq(local, "sortState") || Eq(local, "sortCondition")) && Attr(attrs, "ref")) {
        const QByteArray shifted = shifter_.ShiftRange(Attr(attrs, "ref"));
        if (shifted.isEmpty()) {
            suppress_ = 1;
            return;
        }
        WriteStartTag(name, attrs, "ref", &shifted, CurrentIsEmptyElement());
        return;
    }
    // Rule formulas are gathered as text; OnEnd declines if they name any cell.
    if (deleting_ && (Eq(local, "formula") || Eq(local, "formula1") || Eq(local, "formula2"))) {
        inFormulaText_ = true;
        formulaText_.clear();
        WantText(true);
    }
    Copy();
}

// `local` points past the prefix, so for x:sheetData the prefix is "x:"; every cell written
// afterwards uses it. The text caches are cleared for each sheetData.
void TXlsxSheetRewriter::StartTopLevel(const char* local, const char* name, const char** attrs)
{
    if (deleting_ && !KnownWhenDeleting(local)) {
        Decline(QCoreApplication::translate("TXlsxSheetRewriter",
                                            "rows are deleted in a sheet with parts that refer to rows (%1)")
                    .arg(QString::fromUtf8(local)));
        return;
    }
    if (Eq(local, "sheetData")) {
        prefix_ = QByteArray(name, int(local - name));
        cellOpen_ = "<" + prefix_ + "c r=\"";
        cellTails_.clear();
        recentTails_.assign(kRecentTails, TRecentTail());
        // An empty <sheetData/> is opened and closed here so that written rows have a place to go.
        if (CurrentIsEmptyElement()) {
            Sink().append('<').append(name).append('>');
            WriteCreatedRowsBefore(INT_MAX);
            Sink().append("</").append(name).append('>');
            sheetDataDone_ = true;
            return;
        }
        Copy();
        inSheetData_ = true;
        return;
    }
    if (Eq(local, "dimension")) {
        const char* ref = Attr(attrs, "ref");
        if (!ref) {
            Copy();
            return;
        }
        const QByteArray newRef = NewDimension(ref);
        WriteStartTag(name, attrs, "ref", &newRef, CurrentIsEmptyElement());
        return;
    }
    if (!deleting_) {
        Copy();
        return;
    }
    // mergeCells and dataValidations are held back: every attribute but count is kept, and OnEnd
    // writes the element with the number of children that remain, or leaves it out when none do.
    if (Eq(local, "mergeCells") || Eq(local, "dataValidations")) {
        buffering_ = true;
        containerName_ = name;
        containerStart_.clear();
        for (const char** a = attrs; *a; a += 2) {
            if (Eq(a[0], "count"))
                continue;
            containerStart_.append(' ').append(a[0]).append("=\"");
            AppendAttrValue(containerStart_, a[1]);
            containerStart_.append('"');
        }
        containerBody_.clear();
        containerCount_ = 0;
        if (CurrentIsEmptyElement())
            containerCount_ = 0;
        return;
    }
    // conditionalFormatting carries a list of ranges in sqref, while autoFilter and sortState
    // carry one range in ref; a range left empty drops the whole element.
    if (Eq(local, "conditionalFormatting") || Eq(local, "autoFilter") || Eq(local, "sortState")) {
        const char* key = Eq(local, "conditionalFormatting") ? "sqref" : "ref";
        const char* value = Attr(attrs, key);
        if (!value) {
            Copy();
            return;
        }
        const QByteArray shifted = Eq(key, "sqref") ? shifter_.ShiftList(value) : shifter_.ShiftRange(value);
        if (shifted.isEmpty()) {
            suppress_ = 1;
            return;
        }
        WriteStartTag(name, attrs, key, &shifted, CurrentIsEmptyElement());
        return;
    }
    Copy();
}

// A row without r takes the number after the last one. Numbers must strictly ascend, stay at most
// 1048576, and stay below rowLimit_; example: after row 7, a row with r="7" fails. Written rows
// before this one go out first, and a deleted row is dropped entirely.
void TXlsxSheetRewriter::StartRow(const char* name, const char** attrs)
{
    const char* r = Attr(attrs, "r");
    const int number = r ? std::atoi(r) : rowNumber_ + 1;
    if (number <= rowNumber_ || number > 1048576 || (rowLimit_ > 0 && number >= rowLimit_)) {
        Fail(QCoreApplication::translate("TXlsxSheetRewriter", "row numbers out of order"));
        return;
    }
    rowNumber_ = number;
    WriteCreatedRowsBefore(number);
    rowWrite_ = nullptr;
    if (nextRowWrite_ < rowWrites_.size() && rowWrites_[nextRowWrite_].row == number)
        rowWrite_ = &rowWrites_[nextRowWrite_++];
    if (rowCursor_.IsDeleted(number)) {
        suppress_ = 1;
        rowWrite_ = nullptr;
        return;
    }
    inRow_ = true;
    rowWasEmpty_ = CurrentIsEmptyElement();
    nextCell_ = 0;
    cellColumn_ = 0;
    const int newRow = rowCursor_.NewRow(number);
    SetNewRow(newRow);
    // Fast path: same number, explicit r, nothing written into the row, so the tag is copied as it
    // stands.
    if (newRow == number && r && !rowWrite_) {
        Copy();
        return;
    }
    const char* oldSpans = Attr(attrs, "spans");
    const bool empty = rowWasEmpty_ && !rowWrite_;
    // The quick copy serves when only r changes; a written row with spans needs its spans widened,
    // and an empty <row/> that gets cells must be reopened with '>', so those cases take
    // WriteStartTag.
    if (r && (!rowWrite_ || (!oldSpans && !rowWasEmpty_)) && CopyWithValue("r", NewRowDigits()))
        return;
    // Kept in members: rows that pass here may be many.
    QByteArray& rText = rowNumberText_;
    SetNumber(rText, newRow);
    QByteArray& spans = spansText_;
    spans.truncate(0);
    // Widens spans to cover the written cells. Example: spans "2:4" with firstCol 1 and 6 texts
    // becomes "1:6"; spans that do not parse as low:high are dropped from a written row.
    if (rowWrite_ && oldSpans) {
        int low = 0, high = 0;
        const char* spanEnd = oldSpans + std::strlen(oldSpans);
        const auto first = std::from_chars(oldSpans, spanEnd, low);
        if (first.ec == std::errc() && first.ptr < spanEnd && *first.ptr == ':' &&
            std::from_chars(first.ptr + 1, spanEnd, high).ec == std::errc()) {
            low = std::min(low, Column(0));
            high = std::max(high, Column(size_t(rowWrite_->texts.size()) - 1));
            SetNumber(spans, low);
            spans.append(':');
            AppendNumber(spans, high);
        }
    }
    if (spans.isEmpty())
        WriteStartTag(name, attrs, "r", &rText, empty, rowWrite_ ? "spans" : nullptr);
    else
        WriteStartTag(name, attrs, "r", &rText, empty, nullptr, "spans", &spans);
}

// A cell without r takes the column after the one before it; a column past 16384 fails. A cell
// that a write replaces keeps its style, its content is dropped, and the new cell is written when
// it closes.
void TXlsxSheetRewriter::StartCell(const char* name, const char** attrs)
{
    const char* r = Attr(attrs, "r");
    int column = cellColumn_ + 1;
    if (r) {
        const int parsed = XlsxText::ColumnOf(r);
        if (parsed > 0)
            column = parsed;
    }
    if (column > 16384) {
        Fail(QCoreApplication::translate("TXlsxSheetRewriter",
                                         "row %1 has a cell past column XFD, the last column of a sheet")
                 .arg(rowNumber_));
        return;
    }
    cellColumn_ = column;
    if (rowWrite_) {
        FlushCellsBefore(column);
        if (nextCell_ < size_t(rowWrite_->texts.size()) && Column(nextCell_) == column) {
            const char* style = Attr(attrs, "s");
            replacedStyle_ = style ? QByteArray(style) : QByteArray();
            replacingCell_ = true;
            suppress_ = 1;
            return;
        }
    }
    // Copied as is when the row keeps its number. In a written row, a cell without r gets an
    // explicit reference, since cells inserted before it would otherwise shift its implied column.
    if (newRowNumber_ == rowNumber_ && (r || !rowWrite_)) {
        Copy();
        return;
    }
    char refText[kCellRefMax];
    const QByteArrayView ref = CellRef(refText, column);
    if (r && CopyWithValue("r", ref))
        return;
    cellRefText_ = ref.toByteArray();
    WriteStartTag(name, attrs, "r", &cellRefText_, CurrentIsEmptyElement());
}

// When a replaced cell's dropped content fully closes, the written cell takes its place with the
// style it had.
void TXlsxSheetRewriter::OnEnd(const char* name)
{
    const char* local = LocalName(name);
    if (suppress_ > 0) {
        --suppress_;
        --depth_;
        if (suppress_ == 0 && replacingCell_) {
            replacingCell_ = false;
            WriteCell(Column(nextCell_), rowWrite_->texts.at(qsizetype(nextCell_)), replacedStyle_);
            ++nextCell_;
        }
        return;
    }
    if (inFormulaText_ && (Eq(local, "formula") || Eq(local, "formula1") || Eq(local, "formula2"))) {
        inFormulaText_ = false;
        WantText(false);
        if (FormulaHasReference(formulaText_)) {
            Decline(QCoreApplication::translate("TXlsxSheetRewriter",
                                                "rows are deleted in a sheet whose rules refer to cells"));
            return;
        }
    } else if (inRow_ && depth_ == 3 && Eq(local, "row")) {
        FlushCellsBefore(INT_MAX);
        inRow_ = false;
        --depth_;
        // A row that was <row/> and got written cells was opened with '>', so its closing tag is
        // written here.
        if (rowWasEmpty_ && rowWrite_)
            Sink().append("</").append(name).append('>');
        else
            Copy();
        return;
    } else if (inSheetData_ && depth_ == 2 && Eq(local, "sheetData")) {
        WriteCreatedRowsBefore(INT_MAX);
        inSheetData_ = false;
        sheetDataDone_ = true;
    } else if (buffering_ && depth_ == 2) {
        buffering_ = false;
        --depth_;
        if (containerCount_ > 0) {
            out_.append('<').append(containerName_).append(containerStart_);
            out_.append(" count=\"").append(QByteArray::number(containerCount_)).append("\">");
            out_.append(containerBody_);
            out_.append("</").append(containerName_).append('>');
        }
        return;
    }
    --depth_;
    Copy();
}

// Renumbers the dimension and widens it to cover written rows and columns; a reference that does
// not parse is returned unchanged. Example: A1:D20 with rows 5 and 20 deleted gives rows 1 to 18.
// A lone A1 marks an empty sheet, and if nothing else shows, the result is A1.
QByteArray TXlsxSheetRewriter::NewDimension(const QByteArray& ref) const
{
    const qsizetype colon = ref.indexOf(':');
    int c1, r1, c2, r2;
    bool a, b;
    if (!TSheetRefShifter::ParseCell(colon < 0 ? ref : ref.left(colon), c1, r1, a, b) ||
        !TSheetRefShifter::ParseCell(colon < 0 ? ref : ref.mid(colon + 1), c2, r2, a, b) || c1 == 0 ||
        r1 == 0)
        return ref;
    int first = r1 - shifter_.DeletedBefore(r1);
    int last = r2 - shifter_.DeletedBefore(r2 + 1);
    bool any = last >= first && !(colon < 0 && c1 == 1 && r1 == 1);
    // Written rows ascend and keep their order when renumbered, and every row's texts start in the
    // same column: the first and the last row that shows a text bound the rows, and the columns are
    // known once rows have shown a text in the first and in the last place there is.
    const auto shows = [this](const TRowValues& rw) {
        if (shifter_.IsDeleted(rw.row))
            return false;
        for (const QString& text : rw.texts)
            if (!text.isEmpty())
                return true;
        return false;
    };
    const auto firstShown = std::find_if(rowWrites_.begin(), rowWrites_.end(), shows);
    if (firstShown != rowWrites_.end()) {
        const auto lastShown = std::find_if(rowWrites_.rbegin(), rowWrites_.rend(), shows).base();
        size_t low = SIZE_MAX, high = 0;
        // Stops early once the columns already span every place a write has, 0 to maxTexts - 1.
        for (auto rw = firstShown; rw != lastShown && !(low == 0 && high + 1 == plan_->maxTexts); ++rw) {
            if (shifter_.IsDeleted(rw->row))
                continue;
            for (size_t i = 0; i < size_t(rw->texts.size()); ++i)
                if (!rw->texts.at(qsizetype(i)).isEmpty()) {
                    low = std::min(low, i);
                    high = std::max(high, i);
                }
        }
        const int firstRow = shifter_.NewRow(firstShown->row);
        const int lastRow = shifter_.NewRow((lastShown - 1)->row);
        const int lowColumn = Column(low);
        const int highColumn = Column(high);
        first = any ? std::min(first, firstRow) : firstRow;
        last = any ? std::max(last, lastRow) : lastRow;
        c1 = any ? std::min(c1, lowColumn) : lowColumn;
        c2 = any ? std::max(c2, highColumn) : highColumn;
        any = true;
    }
    if (!any)
        return QByteArray("A1");
    const QByteArray start = TSheetRefShifter::CellText(c1, first, false, false);
    const QByteArray end = TSheetRefShifter::CellText(c2, last, false, false);
    return start == end ? start : start + ':' + end;
}

// Strings in double quotes are skipped. A quote, '!', ':' or '[' means a sheet, a range or another
// workbook. Any word not followed by '(' and other than TRUE or FALSE counts as a reference.
// Examples: SUM(1,2)>0 gives false, A1>0 gives true.
bool TXlsxSheetRewriter::FormulaHasReference(const QByteArray& formula) const
{
    // Anything that names cells or ranges (A1, $B$2, 3:5, a defined name) counts; literals,
    // operators and function calls on them do not.
    const char* p = formula.constData();
    const char* end = p + formula.size();
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            ++p;
            while (p < end && *p != '"')
                ++p;
            ++p;
            continue;
        }
        if (c == '\'' || c == '!' || c == ':' || c == '[')
            return true;
        if (IsNameChar(c) && !(c >= '0' && c <= '9') && c != '.') {
            const char* start = p;
            while (p < end && IsNameChar(*p))
                ++p;
            const QByteArray word = QByteArray(start, int(p - start)).toUpper();
            if (p < end && *p == '(')
                continue; // a function
            if (word == "TRUE" || word == "FALSE")
                continue;
            return true;
        }
        ++p;
    }
    return false;
}

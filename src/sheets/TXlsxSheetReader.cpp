/*
 * Turns one worksheet part into tab-separated text lines, one QString per sheet row, as its XML
 * streams through the TXmlScanner callbacks. OnStart and OnEnd track row, cell, value and
 * inline-string elements. EndCell formats each value and appends it after tabs that place it in
 * its column, and EndRow files the line at its row number, with empty strings for skipped rows.
 * With runBytes nonzero, TSheetRowRuns splits the sheet into runs; ScanRun reads each run with a
 * reader of its own, and JoinRun puts the results back together. An optional cut keeps rows 1 and
 * 2 whole and, from row 3 on, keeps only a number column chosen from row 2, shared between readers
 * through a mutex-guarded TCutColumn; a byte budget reached through kept_ bounds memory
 * throughout.
 */
#include "sheets/TXlsxSheetReader.h"

#include "sheets/XlsxText.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>

#include <charconv>

namespace {

// The limits of a sheet: 1,048,576 rows, 16,384 columns (up to XFD) and 32,767 characters in one
// cell.
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
constexpr qsizetype kMaxCellText = 32767;
// What one kept row costs besides its text: the string's header and its place in the list.
constexpr qint64 kRowBytes = 40;

int ToInt(const char* text)
{
    // from_chars stops at the first non-digit and leaves 0 on failure, so "12abc" gives 12 and ""
    // or "x" gives 0.
    int value = 0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

// Serial day number of an ISO 8601 date or date-time text ("2026-12-16T10:30:00").
bool IsoToSerial(const QByteArray& text, double& serial)
{
    // The serial counts days from the 1899-12-30 base, plus the time of day as a fraction: 12:00
    // adds 43,200,000 ms / 86,400,000 = 0.5.
    const QString iso = QString::fromLatin1(text).trimmed();
    QDateTime when = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!when.isValid()) {
        const QDate date = QDate::fromString(iso, Qt::ISODate);
        if (!date.isValid())
            return false;
        // Date-only text is taken at midnight, so its serial is a whole number.
        when = QDateTime(date, QTime(0, 0));
    }
    const qint64 days = QDate(1899, 12, 30).daysTo(when.date());
    serial = double(days) + double(when.time().msecsSinceStartOfDay()) / 86400000.0;
    return true;
}

// Whether a cell's text shows more than blanks and control characters.
bool ShowsText(QStringView text)
{
    for (const QChar c : text) {
        // Only code points up to 32 (space and the C0 controls) count as blank; a non-breaking
        // space or any other higher character counts as text.
        if (c.unicode() > 32)
            return true;
    }
    return false;
}

// A data row cut to its number cell: the cells before it empty, a closing tab after it.
QString CutRow(int column, const QString& number)
{
    QString row;
    row.reserve(column + number.size() + 1);
    // For column 3 and number "42" the row is "\t\t\t42\t": the number is the fourth tab-separated
    // field, which is sheet column cutAt + 1, as EndCutCell expects.
    row.resize(column, QLatin1Char('\t'));
    row.append(number);
    row.append(QLatin1Char('\t'));
    return row;
}

} // namespace

TXlsxSheetReader::TXlsxSheetReader(const TSharedStrings& strings, const TCellStyles& styles, bool date1904,
                                   QStringList& rows, size_t runBytes)
    : strings_(strings), styles_(styles), date1904_(date1904), rows_(rows)
{
    // The output list is cleared first because rows are placed by position.
    rows.clear();
    line_.reserve(256);
    if (runBytes > 0)
        runs_ = std::make_unique<TSheetRowRuns>(static_cast<TSheetRowRuns::THandler&>(*this), runBytes);
}

bool TXlsxSheetReader::Feed(const char* data, size_t size, bool last)
{
    return runs_ ? runs_->Feed(data, size, last) : TXmlScanner::Feed(data, size, last);
}

bool TXlsxSheetReader::Read(const std::function<bool(const TSink&)>& stream, const TSharedStrings& strings,
                            const TCellStyles& styles, bool date1904, QStringList& rows, size_t runBytes,
                            QString* reason, TNumberRowsCut* cut)
{
    for (;;) {
        bool usedRuns = false;
        {
            TXlsxSheetReader reader(strings, styles, date1904, rows, runBytes);
            if (cut)
                reader.CutNumberRows(*cut);
            bool parsed = true;
            const bool streamed = stream([&](const char* data, size_t size) {
                // `parsed` carries a parse failure out, and answering false stops the stream at
                // once.
                parsed = reader.Feed(data, size, false);
                return parsed;
            });
            // The final empty Feed marked last closes the document. Only then does Finish pad and
            // check the rows.
            if (streamed && parsed && reader.Feed("", 0, true)) {
                if (reader.Finish())
                    return true;
                if (reason)
                    *reason = reader.ErrorText();
                // A failure in Finish is final and is not retried without runs.
                rows.clear();
                return false;
            }
            // UsedRuns is read before the reader leaves scope, since the retry below depends on
            // it.
            usedRuns = reader.UsedRuns();
            if (reason)
                *reason = reader.ErrorText();
        }
        rows.clear();
        if (!usedRuns)
            return false;
        // If the run-based read failed, it is repeated once as a single stream. On that pass
        // UsedRuns is false, so the loop ends, and `reason` holds the second attempt's text.
        runBytes = 0;
    }
}

void TXlsxSheetReader::ScanRun(TSheetRowRuns::TRun& run) const
{
    auto& result = static_cast<TRowsRun&>(run);
    // A fresh reader fills the run's own row list. kept_ is copied as a pointer, so every run
    // draws on the same memory budget as this reader.
    TXlsxSheetReader part(strings_, styles_, date1904_, result.rows, 0);
    part.kept_ = kept_;
    // The run's XML begins in the middle of the document, so the scanner is started inside
    // elements and inSheetData_ is set by hand.
    part.StartInside(2);
    part.inSheetData_ = true;
    part.firstRow_ = std::max(run.firstRow, 1);
    // rowNumber_ starts one below the run's first row, so a row without an "r" attribute takes
    // firstRow; rowLimit_ makes StartRow refuse any row at or past endRow.
    part.rowNumber_ = part.firstRow_ - 1;
    part.rowLimit_ = run.endRow;
    part.cutColumn_ = cutColumn_;
    try {
        result.ok = part.TXmlScanner::Feed(run.xml.constData(), size_t(run.xml.size()), true);
    } catch (...) {
        part.PublishCut(false); // the runs that wait for the column go on, and fail with this one
        throw;
    }
    part.PublishCut(true);
    // When the run's end is counted, its last row must be exactly endRow - 1; any other end marks
    // the run as failed.
    result.ok = result.ok && (!run.endCounted || part.rowNumber_ == run.endRow - 1);
    result.widths = std::move(part.widths_);
    result.cutChars = part.cutChars_;
    result.lastNonBlankRow = part.lastNonBlankRow_;
    result.lastRow = part.rowNumber_;
    result.lastUsedRow = part.lastUsedRow_;
    result.maxColumn = part.maxColumn_;
}

bool TXlsxSheetReader::JoinRun(TSheetRowRuns::TRun& run)
{
    auto& result = static_cast<TRowsRun&>(run);
    if (result.lastUsedRow > 0) {
        const int base = std::max(run.firstRow, 1);
        // Rows are stored by position, so a gap before the run is filled with empty rows. Example:
        // with 300 rows held and a run starting at row 501, 200 empty rows are added first.
        while (rows_.size() < base - 1) {
            rows_.append(QString());
            widths_.push_back(0);
        }
        rows_.append(std::move(result.rows));
        widths_.insert(widths_.end(), result.widths.begin(), result.widths.end());
        // This is assigned, not maxed, so it takes the value from the run joined last.
        lastUsedRow_ = result.lastUsedRow;
        maxColumn_ = std::max(maxColumn_, result.maxColumn);
    }
    rowNumber_ = std::max(rowNumber_, result.lastRow);
    cutChars_ += result.cutChars;
    lastNonBlankRow_ = std::max(lastNonBlankRow_, result.lastNonBlankRow);
    return true;
}

void TXlsxSheetReader::CutNumberRows(TNumberRowsCut& cut)
{
    // bCut stays false unless FinishCut completes a cut.
    cut.bCut = false;
    cutResult_ = &cut;
    cutOwned_ = std::make_unique<TCutColumn>();
    cutOwned_->decide = cut.numberColumn;
    cutColumn_ = cutOwned_.get();
}

bool TXlsxSheetReader::HoldsSecondRow() const
{
    // True when this reader's rows include row 2. Example: a run with firstRow 1 and endRow 2 does
    // not hold it.
    return firstRow_ <= 2 && (rowLimit_ == 0 || rowLimit_ > 2);
}

void TXlsxSheetReader::PublishCut(bool ask)
{
    // Only a reader holding row 2 publishes the column, and the first one to take the lock decides
    // it.
    if (!cutColumn_ || cutKnown_ || !HoldsSecondRow())
        return;
    std::lock_guard lock(cutColumn_->mutex);
    if (!cutColumn_->known) {
        // With ask false, or no decide callback, -1 is published, meaning no cut. decide runs
        // under the lock and sees secondRow_, which is empty if row 2 had no text.
        cutColumn_->column = ask && cutColumn_->decide ? cutColumn_->decide(secondRow_) : -1;
        cutColumn_->known = true;
        cutColumn_->decided.notify_all();
    }
    cutAt_ = cutColumn_->column;
    cutKnown_ = true;
}

void TXlsxSheetReader::AwaitCut()
{
    std::unique_lock lock(cutColumn_->mutex);
    // The predicate guards against spurious wake-ups; the wait ends only once the reader holding
    // row 2 has published a column.
    cutColumn_->decided.wait(lock, [this] { return cutColumn_->known; });
    cutAt_ = cutColumn_->column;
    cutKnown_ = true;
}

void TXlsxSheetReader::OnStart(const char* name, const char** attrs)
{
    const char* local = LocalName(name);
    // A switch on the first letter of the local name spares a string compare for most elements,
    // and local[1] == 0 keeps "c", "v" and "t" exact.
    switch (local[0]) {
    case 'c':
        if (inRow_ && local[1] == 0)
            StartCell(attrs);
        return;
    case 'v':
        // A <v> inside an inline string is not a cell value, so it is skipped there.
        if (inCell_ && local[1] == 0 && !inInline_) {
            value_.resize(0);
            WantText(true);
        }
        return;
    case 'r':
        if (local[1] == 'o' && std::strcmp(local, "row") == 0 && inSheetData_)
            StartRow(attrs);
        else if (std::strcmp(local, "rPh") == 0)
            ++phonetic_;
        return;
    case 't':
        // Text is collected only inside an inline string and outside phonetic runs.
        if (local[1] == 0 && inInline_ && phonetic_ == 0)
            WantText(true);
        return;
    case 'i':
        if (inCell_ && std::strcmp(local, "is") == 0) {
            inInline_ = true;
            value_.resize(0);
        }
        return;
    case 's':
        if (std::strcmp(local, "sheetData") == 0)
            inSheetData_ = true;
        return;
    case 'd':
        if (std::strcmp(local, "dimension") == 0 && !inSheetData_)
            ReserveRows(Attr(attrs, "ref"));
        return;
    default:
        return;
    }
}

void TXlsxSheetReader::ReserveRows(const char* ref)
{
    // "A1:C1000001": room for the rows that the writer says it used, within a sheet's limit.
    const char* colon = ref ? std::strchr(ref, ':') : nullptr;
    if (!colon)
        return;
    const char* digits = colon + 1;
    while (*digits && !(*digits >= '0' && *digits <= '9'))
        ++digits;
    // Letters after the colon are skipped: "A1:C1000001" gives 1000001, which is within the limit,
    // so room is reserved. A ref with no colon, or a number past the limit, reserves nothing; a
    // wrong value costs memory but does not change what is read.
    const int last = ToInt(digits);
    if (last > 0 && last <= kMaxRows) {
        rows_.reserve(last);
        widths_.reserve(size_t(last));
    }
}

void TXlsxSheetReader::OnEnd(const char* name)
{
    const char* local = LocalName(name);
    switch (local[0]) {
    case 'c':
        if (inCell_ && local[1] == 0)
            EndCell();
        return;
    case 'v':
    case 't':
        if (local[1] == 0)
            WantText(false);
        return;
    case 'r':
        if (std::strcmp(local, "row") == 0 && inRow_)
            EndRow();
        else if (std::strcmp(local, "rPh") == 0)
            --phonetic_;
        return;
    case 'i':
        if (std::strcmp(local, "is") == 0)
            inInline_ = false;
        return;
    case 's':
        if (std::strcmp(local, "sheetData") == 0)
            inSheetData_ = false;
        return;
    default:
        return;
    }
}

void TXlsxSheetReader::StartRow(const char** attrs)
{
    const char* r = Attr(attrs, "r");
    // A row without "r" takes the next number. Rows must strictly increase, so a second row 5
    // after row 5 stops the read.
    const int number = r ? ToInt(r) : rowNumber_ + 1;
    if (number < 1 || number > kMaxRows || number <= rowNumber_ || (rowLimit_ > 0 && number >= rowLimit_)) {
        Stop(QCoreApplication::translate("TXlsxSheetReader", "row numbers out of order or out of range"));
        return;
    }
    rowNumber_ = number;
    inRow_ = true;
    line_.resize(0);
    lineWidth_ = 0;
    column_ = 0;
    cutting_ = false;
    if (!cutColumn_)
        return;
    // Rows 1 and 2 stay whole; from row 3 on the column must be known.
    if (number >= 3 && !cutKnown_) {
        if (HoldsSecondRow())
            PublishCut(true);
        else
            AwaitCut();
    }
    // With column -1 no row is cut, and every row stays whole.
    cutting_ = number >= 3 && cutAt_ >= 0;
    lineChars_ = 0;
    lineNonBlank_ = false;
    numberText_.resize(0);
}

void TXlsxSheetReader::EndRow()
{
    inRow_ = false;
    // A row with no shown text is not stored now; it becomes an empty string only if a later row
    // pads past it.
    if (lineWidth_ == 0)
        return;
    // A cut row is counted at the size it would have whole, so the same sheets are refused either way.
    const qint64 length = cutting_ ? lineChars_ : line_.size();
    // These are the entries this row adds, padding included. Example: firstRow_ 1, row 10 and 3
    // rows held give 10 - 1 + 1 - 3 = 7. Characters count 2 bytes each, as in UTF-16.
    const qint64 newRows = qint64(rowNumber_ - firstRow_ + 1) - rows_.size();
    // When over the budget, the row is dropped and WithinMemory has already stopped the read.
    if (!WithinMemory(2 * length + newRows * kRowBytes))
        return;
    while (rows_.size() < rowNumber_ - firstRow_) {
        rows_.append(QString());
        widths_.push_back(0);
    }
    if (cutting_) {
        cutChars_ += lineChars_;
        // A cut row with no number text is stored as an empty string.
        rows_.append(numberText_.isEmpty() ? QString() : CutRow(cutAt_, numberText_));
    } else {
        rows_.append(QString(line_.constData(), line_.size()));
        if (cutColumn_ && rowNumber_ == 2)
            secondRow_ = rows_.last();
    }
    if (lineNonBlank_)
        lastNonBlankRow_ = rowNumber_;
    widths_.push_back(lineWidth_);
    lastUsedRow_ = rowNumber_;
    maxColumn_ = std::max(maxColumn_, lineWidth_);
}

void TXlsxSheetReader::StartCell(const char** attrs)
{
    int col = column_ + 1;
    // A cell without "t" is numeric; a cell without "r" takes the next column.
    cellType_ = 'n';
    styleIndex_ = 0;
    for (const char** a = attrs; *a; a += 2) {
        const char* key = a[0];
        // Only single-letter attribute names (r, t, s) matter here.
        if (key[1] != 0)
            continue;
        if (key[0] == 'r') {
            const int parsed = XlsxText::ColumnOf(a[1]);
            if (parsed > 0)
                col = parsed;
        } else if (key[0] == 't') {
            const char* t = a[1];
            if (std::strcmp(t, "s") == 0)
                cellType_ = 's';
            else if (std::strcmp(t, "b") == 0)
                cellType_ = 'b';
            else if (std::strcmp(t, "e") == 0)
                cellType_ = 'e';
            else if (std::strcmp(t, "str") == 0)
                cellType_ = 'f';
            else if (std::strcmp(t, "inlineStr") == 0)
                cellType_ = 'i';
            else if (std::strcmp(t, "d") == 0)
                cellType_ = 'd';
        } else if (key[0] == 's') {
            styleIndex_ = ToInt(a[1]);
        }
    }
    // A row of more cells than a sheet has columns is damage, whether its cells name their places or not.
    if (col > kMaxColumns) {
        Stop(QCoreApplication::translate("TXlsxSheetReader",
                                         "row %1 has a cell past column XFD, the last column of a sheet")
                 .arg(rowNumber_));
        return;
    }
    column_ = col;
    inCell_ = true;
    inInline_ = false;
    value_.resize(0);
}

void TXlsxSheetReader::EndCell()
{
    inCell_ = false;
    inInline_ = false;
    WantText(false);
    // Cells at or left of the last filled column, and cells with no value, are dropped. Example:
    // after a cell in column 3, a cell naming column 2 is ignored.
    if (column_ < 1 || column_ > kMaxColumns || column_ <= lineWidth_ || value_.isEmpty())
        return;
    if (cutting_) {
        EndCutCell();
        return;
    }
    // Tabs up to this cell's place, then its text; nothing when the cell shows no text.
    const qsizetype before = line_.size();
    // Example: with lineWidth_ 2 ("a\tb") and a cell in column 5, (5 - 1) - 1 = 3 tabs make the
    // new text the fifth field; with lineWidth_ 0 and column 3, two tabs are added.
    const int tabs = (column_ - 1) - std::max(lineWidth_ - 1, 0);
    for (int i = 0; i < tabs; ++i)
        line_.append(QLatin1Char('\t'));
    const qsizetype textStart = line_.size();
    AppendValue(line_);
    if (line_.size() == textStart) {
        // A value that formats to nothing takes its tabs back out, so the row's width does not
        // move.
        line_.truncate(before);
        return;
    }
    if (TooLong(line_.size() - textStart))
        return;
    lineWidth_ = column_;
    if (cutColumn_ && !lineNonBlank_)
        lineNonBlank_ = ShowsText(QStringView(line_).sliced(textStart));
    // A row of many long cells is refused while it is being built, not once it is whole.
    if (kept_->load(std::memory_order_relaxed) + 2 * qint64(line_.size()) > kMaxKeptBytes)
        WithinMemory(2 * qint64(line_.size()));
}

// A cell of a cut row: its text is measured, and kept only in the number column. Shared text is
// measured where it stands; other values are made to be measured.
void TXlsxSheetReader::EndCutCell()
{
    QStringView text;
    if (cellType_ == 's') {
        const int index = SharedIndex();
        if (index < 0)
            return;
        // Shared text is measured where it stands in the shared table, without being copied.
        text = strings_.At(index);
    } else {
        cellText_.resize(0);
        AppendValue(cellText_);
        text = cellText_;
    }
    if (text.isEmpty() || TooLong(text.size()))
        return;
    // The count includes the tabs the whole row would have had, so cut and whole rows cost the
    // same.
    lineChars_ += (column_ - 1) - std::max(lineWidth_ - 1, 0) + text.size();
    lineWidth_ = column_;
    if (!lineNonBlank_)
        lineNonBlank_ = ShowsText(text);
    // cutAt_ is a 0-based field index, while column_ counts from 1.
    if (column_ == cutAt_ + 1)
        numberText_.append(text);
    if (kept_->load(std::memory_order_relaxed) + 2 * lineChars_ > kMaxKeptBytes)
        WithinMemory(2 * lineChars_);
}

bool TXlsxSheetReader::TooLong(qsizetype cellSize)
{
    if (cellSize <= kMaxCellText)
        return false;
    Stop(QCoreApplication::translate("TXlsxSheetReader",
                                     "a cell of row %1 holds more than the %2 characters a cell can hold")
             .arg(rowNumber_)
             .arg(kMaxCellText));
    return true;
}

bool TXlsxSheetReader::WithinMemory(qint64 addedBytes)
{
    // fetch_add records the charge even when it is refused.
    if (kept_->fetch_add(addedBytes, std::memory_order_relaxed) + addedBytes <= kMaxKeptBytes)
        return true;
    Stop(QCoreApplication::translate("TXlsxSheetReader",
                                     "by row %1 its rows take more than the %2 MB this program can hold")
             .arg(rowNumber_)
             .arg(kMaxKeptBytes >> 20));
    return false;
}

int TXlsxSheetReader::SharedIndex()
{
    const char* begin = value_.constData();
    const char* end = begin + value_.size();
    // Leading blanks are skipped, because from_chars does not skip them itself; on a parse failure
    // the index stays -1 and falls to the error below.
    while (begin < end && (*begin == ' ' || *begin == '\t' || *begin == '\n'))
        ++begin;
    int index = -1;
    std::from_chars(begin, end, index);
    if (index >= 0 && index < strings_.Count())
        return index;
    Stop(QCoreApplication::translate("TXlsxSheetReader",
                                     "a cell of row %1 names shared text %2, but there are only %3")
             .arg(rowNumber_)
             .arg(QString::fromLatin1(value_.left(20)))
             .arg(strings_.Count()));
    return -1;
}

void TXlsxSheetReader::AppendValue(QString& line)
{
    switch (cellType_) {
    case 's': {
        const int index = SharedIndex();
        if (index >= 0)
            line.append(strings_.At(index));
        return;
    }
    case 'b':
        // "1" or "true" shows as TRUE; every other value shows as FALSE.
        line.append(value_.trimmed() == "1" || value_.trimmed() == "true" ? QLatin1String("TRUE")
                                                                          : QLatin1String("FALSE"));
        return;
    case 'e':
    case 'f':
    case 'i':
        XlsxText::AppendCellText(line, value_.constData(), size_t(value_.size()));
        return;
    case 'd': {
        double serial = 0;
        if (!IsoToSerial(value_, serial)) {
            XlsxText::AppendCellText(line, value_.constData(), size_t(value_.size()));
            return;
        }
        const TNumberFormat* format = styles_.FormatOf(styleIndex_);
        if (format && format->IsDate()) {
            // The serial from IsoToSerial always counts from the 1900 base, so false is passed
            // here whatever date1904_ says.
            format->Append(serial, false, line);
        } else {
            static const TNumberFormat isoDate(QStringLiteral("yyyy-mm-dd hh:mm:ss"));
            isoDate.Append(serial, false, line);
        }
        return;
    }
    default: {
        // Numbers in general form, phone numbers among them, show as the digits that are stored.
        const TNumberFormat* format = styles_.FormatOf(styleIndex_);
        // In general form, the stored digits are kept when AppendGeneralDecimal accepts them;
        // otherwise the value is parsed as a double below.
        if ((!format || format->IsGeneral()) &&
            TNumberFormat::AppendGeneralDecimal(value_.constData(), size_t(value_.size()), line))
            return;
        const char* begin = value_.constData();
        const char* end = begin + value_.size();
        while (begin < end && (*begin == ' ' || *begin == '\n' || *begin == '\r' || *begin == '\t'))
            ++begin;
        // A leading '+' is skipped because from_chars does not accept one. Text that still fails
        // to parse is shown as it stands.
        if (begin < end && *begin == '+')
            ++begin;
        double number = 0;
        const auto parsed = std::from_chars(begin, end, number);
        if (parsed.ec != std::errc()) {
            XlsxText::AppendCellText(line, value_.constData(), size_t(value_.size()));
            return;
        }
        if (format)
            format->Append(number, date1904_, line);
        else
            TNumberFormat::AppendGeneral(number, line);
        return;
    }
    }
}

bool TXlsxSheetReader::Finish()
{
    // Trailing stored rows past the last used row are dropped.
    while (rows_.size() > lastUsedRow_) {
        rows_.removeLast();
        widths_.pop_back();
    }
    // Cut rows count at their whole size (cutChars_), so the limit and the size reported are the same as
    // for the whole rows.
    const int cutAt = cutResult_ ? DecidedColumn() : -1;
    // When cutting, only rows 1 and 2 are still whole strings; the cut rows are counted through
    // cutChars_.
    const qsizetype firstCut = cutAt >= 0 ? std::min<qsizetype>(2, rows_.size()) : rows_.size();
    qint64 padded = cutChars_;
    for (qsizetype i = 0; i < firstCut; ++i)
        padded += rows_[i].size();
    for (const int have : widths_)
        padded += std::max((maxColumn_ - 1) - std::max(have - 1, 0), 0);
    // A few filled cells at the far corner of a sheet must not make gigabytes of tabs.
    if (2 * padded + kRowBytes * rows_.size() > kMaxKeptBytes) {
        Stop(QCoreApplication::translate("TXlsxSheetReader",
                                         "its %1 rows up to column %2 would make more text than this program "
                                         "can hold")
                 .arg(rows_.size())
                 .arg(maxColumn_));
        return false;
    }
    // Only whole rows are padded to the widest column; cut rows stay short.
    for (qsizetype i = 0; i < firstCut; ++i) {
        const int have = widths_[size_t(i)];
        const int missing = (maxColumn_ - 1) - std::max(have - 1, 0);
        if (missing > 0)
            rows_[i].append(QString(missing, QLatin1Char('\t')));
    }
    if (cutAt >= 0)
        FinishCut(cutAt, 2 + 2 * (padded + 2 * qint64(rows_.size())));
    return true;
}

int TXlsxSheetReader::DecidedColumn()
{
    if (!cutKnown_) {
        // cutColumn_ is set whenever cutResult_ is, since CutNumberRows sets both.
        std::lock_guard lock(cutColumn_->mutex); // decided in a run, if at all
        if (!cutColumn_->known)
            return -1; // no row past row 2: there is nothing to cut
        cutAt_ = cutColumn_->column;
        cutKnown_ = true;
    }
    return cutAt_;
}

// What the caller would have made of the whole rows: trailing rows that show only blanks dropped, the
// furthest filled cell, and an empty number cell written as a whole row would have split.
void TXlsxSheetReader::FinishCut(int cutAt, qint64 textBytes)
{
    const qsizetype shown = std::min<qsizetype>(rows_.size(), lastNonBlankRow_);
    // Rows past the last row that shows non-blank text are dropped.
    rows_.resize(shown);
    widths_.resize(size_t(shown));
    int last = 0;
    for (const int width : widths_)
        last = std::max(last, width);
    // A whole row ends with its last filled cell; tabs pad it to the widest row. Split, an empty number
    // cell in the last column is no cell at all, so such a row had no number cell.
    if (cutAt < maxColumn_ - 1) {
        const QString empty(cutAt + 1, QLatin1Char('\t'));
        for (qsizetype i = 2; i < rows_.size(); ++i) {
            if (rows_[i].isEmpty())
                rows_[i] = empty;
        }
    }
    cutResult_->bCut = true;
    // The widest shown row, at least 1; when fewer than 2 rows remain the column is 0.
    cutResult_->iLastUsedColumn = shown < 2 ? 0 : std::max(last, 1);
    cutResult_->iTextBytes = textBytes;
}

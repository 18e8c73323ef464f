#include "sheets/TXlsxSheetReader.h"

#include "sheets/XlsxText.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>

#include <charconv>

namespace {

constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
constexpr qsizetype kMaxCellText = 32767;
// What one kept row costs besides its text: the string's header and its place in the list.
constexpr qint64 kRowBytes = 40;

int ToInt(const char* text)
{
    int value = 0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

// Serial day number of an ISO 8601 date or date-time text ("2026-12-16T10:30:00").
bool IsoToSerial(const QByteArray& text, double& serial)
{
    const QString iso = QString::fromLatin1(text).trimmed();
    QDateTime when = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!when.isValid()) {
        const QDate date = QDate::fromString(iso, Qt::ISODate);
        if (!date.isValid())
            return false;
        when = QDateTime(date, QTime(0, 0));
    }
    const qint64 days = QDate(1899, 12, 30).daysTo(when.date());
    serial = double(days) + double(when.time().msecsSinceStartOfDay()) / 86400000.0;
    return true;
}

} // namespace

TXlsxSheetReader::TXlsxSheetReader(const TSharedStrings& strings, const TCellStyles& styles, bool date1904,
                                   QStringList& rows, size_t runBytes)
    : strings(strings), styles(styles), date1904(date1904), rows(rows)
{
    rows.clear();
    line.reserve(256);
    if (runBytes > 0)
        runs = std::make_unique<TSheetRowRuns>(static_cast<TSheetRowRuns::THandler&>(*this), runBytes);
}

bool TXlsxSheetReader::Feed(const char* data, size_t size, bool last)
{
    return runs ? runs->Feed(data, size, last) : TXmlScanner::Feed(data, size, last);
}

bool TXlsxSheetReader::Read(const std::function<bool(const TSink&)>& stream, const TSharedStrings& strings,
                            const TCellStyles& styles, bool date1904, QStringList& rows, size_t runBytes,
                            QString* reason)
{
    for (;;) {
        bool usedRuns = false;
        {
            TXlsxSheetReader reader(strings, styles, date1904, rows, runBytes);
            bool parsed = true;
            const bool streamed = stream([&](const char* data, size_t size) {
                parsed = reader.Feed(data, size, false);
                return parsed;
            });
            if (streamed && parsed && reader.Feed("", 0, true)) {
                if (reader.Finish())
                    return true;
                if (reason)
                    *reason = reader.ErrorText();
                rows.clear();
                return false;
            }
            usedRuns = reader.UsedRuns();
            if (reason)
                *reason = reader.ErrorText();
        }
        rows.clear();
        if (!usedRuns)
            return false;
        runBytes = 0;
    }
}

void TXlsxSheetReader::ScanRun(TSheetRowRuns::TRun& run) const
{
    auto& result = static_cast<TRowsRun&>(run);
    TXlsxSheetReader part(strings, styles, date1904, result.rows, 0);
    part.kept = kept;
    part.StartInside(2);
    part.inSheetData = true;
    part.firstRow = std::max(run.firstRow, 1);
    part.rowNumber = part.firstRow - 1;
    part.rowLimit = run.endRow;
    result.ok = part.TXmlScanner::Feed(run.xml.constData(), size_t(run.xml.size()), true);
    run.xml = QByteArray();
    result.widths = std::move(part.widths);
    result.lastRow = part.rowNumber;
    result.lastUsedRow = part.lastUsedRow;
    result.maxColumn = part.maxColumn;
}

bool TXlsxSheetReader::JoinRun(TSheetRowRuns::TRun& run)
{
    auto& result = static_cast<TRowsRun&>(run);
    if (result.lastUsedRow > 0) {
        const int base = std::max(run.firstRow, 1);
        while (rows.size() < base - 1) {
            rows.append(QString());
            widths.push_back(0);
        }
        rows.append(std::move(result.rows));
        widths.insert(widths.end(), result.widths.begin(), result.widths.end());
        lastUsedRow = result.lastUsedRow;
        maxColumn = std::max(maxColumn, result.maxColumn);
    }
    rowNumber = std::max(rowNumber, result.lastRow);
    return true;
}

void TXlsxSheetReader::OnStart(const char* name, const char** attrs)
{
    const char* local = LocalName(name);
    switch (local[0]) {
    case 'c':
        if (inRow && local[1] == 0)
            StartCell(attrs);
        return;
    case 'v':
        if (inCell && local[1] == 0 && !inInline) {
            value.resize(0);
            WantText(true);
        }
        return;
    case 'r':
        if (local[1] == 'o' && std::strcmp(local, "row") == 0 && inSheetData)
            StartRow(attrs);
        else if (std::strcmp(local, "rPh") == 0)
            ++phonetic;
        return;
    case 't':
        if (local[1] == 0 && inInline && phonetic == 0)
            WantText(true);
        return;
    case 'i':
        if (inCell && std::strcmp(local, "is") == 0) {
            inInline = true;
            value.resize(0);
        }
        return;
    case 's':
        if (std::strcmp(local, "sheetData") == 0)
            inSheetData = true;
        return;
    case 'd':
        if (std::strcmp(local, "dimension") == 0 && !inSheetData)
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
    const int last = ToInt(digits);
    if (last > 0 && last <= kMaxRows) {
        rows.reserve(last);
        widths.reserve(size_t(last));
    }
}

void TXlsxSheetReader::OnEnd(const char* name)
{
    const char* local = LocalName(name);
    switch (local[0]) {
    case 'c':
        if (inCell && local[1] == 0)
            EndCell();
        return;
    case 'v':
    case 't':
        if (local[1] == 0)
            WantText(false);
        return;
    case 'r':
        if (std::strcmp(local, "row") == 0 && inRow)
            EndRow();
        else if (std::strcmp(local, "rPh") == 0)
            --phonetic;
        return;
    case 'i':
        if (std::strcmp(local, "is") == 0)
            inInline = false;
        return;
    case 's':
        if (std::strcmp(local, "sheetData") == 0)
            inSheetData = false;
        return;
    default:
        return;
    }
}

void TXlsxSheetReader::StartRow(const char** attrs)
{
    const char* r = Attr(attrs, "r");
    const int number = r ? ToInt(r) : rowNumber + 1;
    if (number < 1 || number > kMaxRows || number <= rowNumber || (rowLimit > 0 && number >= rowLimit)) {
        Stop(QCoreApplication::translate("TXlsxSheetReader", "row numbers out of order or out of range"));
        return;
    }
    rowNumber = number;
    inRow = true;
    line.resize(0);
    lineWidth = 0;
    column = 0;
}

void TXlsxSheetReader::EndRow()
{
    inRow = false;
    if (lineWidth == 0)
        return;
    const qint64 newRows = qint64(rowNumber - firstRow + 1) - rows.size();
    if (!WithinMemory(2 * qint64(line.size()) + newRows * kRowBytes))
        return;
    while (rows.size() < rowNumber - firstRow) {
        rows.append(QString());
        widths.push_back(0);
    }
    rows.append(QString(line.constData(), line.size()));
    widths.push_back(lineWidth);
    lastUsedRow = rowNumber;
    maxColumn = std::max(maxColumn, lineWidth);
}

void TXlsxSheetReader::StartCell(const char** attrs)
{
    int col = column + 1;
    cellType = 'n';
    styleIndex = 0;
    for (const char** a = attrs; *a; a += 2) {
        const char* key = a[0];
        if (key[1] != 0)
            continue;
        if (key[0] == 'r') {
            const int parsed = XlsxText::ColumnOf(a[1]);
            if (parsed > 0)
                col = parsed;
        } else if (key[0] == 't') {
            const char* t = a[1];
            if (std::strcmp(t, "s") == 0)
                cellType = 's';
            else if (std::strcmp(t, "b") == 0)
                cellType = 'b';
            else if (std::strcmp(t, "e") == 0)
                cellType = 'e';
            else if (std::strcmp(t, "str") == 0)
                cellType = 'f';
            else if (std::strcmp(t, "inlineStr") == 0)
                cellType = 'i';
            else if (std::strcmp(t, "d") == 0)
                cellType = 'd';
        } else if (key[0] == 's') {
            styleIndex = ToInt(a[1]);
        }
    }
    // A row of more cells than a sheet has columns is damage, whether its cells name their places or not.
    if (col > kMaxColumns) {
        Stop(QCoreApplication::translate("TXlsxSheetReader",
                                         "row %1 has a cell past column XFD, the last column of a sheet")
                 .arg(rowNumber));
        return;
    }
    column = col;
    inCell = true;
    inInline = false;
    value.resize(0);
}

void TXlsxSheetReader::EndCell()
{
    inCell = false;
    inInline = false;
    WantText(false);
    if (column < 1 || column > kMaxColumns || column <= lineWidth || value.isEmpty())
        return;
    // Tabs up to this cell's place, then its text; nothing when the cell shows no text.
    const qsizetype before = line.size();
    const int tabs = (column - 1) - std::max(lineWidth - 1, 0);
    for (int i = 0; i < tabs; ++i)
        line.append(QLatin1Char('\t'));
    const qsizetype textStart = line.size();
    AppendValue();
    if (line.size() == textStart) {
        line.truncate(before);
        return;
    }
    if (line.size() - textStart > kMaxCellText) {
        Stop(QCoreApplication::translate("TXlsxSheetReader",
                                         "a cell of row %1 holds more than the %2 characters a cell can hold")
                 .arg(rowNumber)
                 .arg(kMaxCellText));
        return;
    }
    lineWidth = column;
    // A row of many long cells is refused while it is being built, not once it is whole.
    if (kept->load(std::memory_order_relaxed) + 2 * qint64(line.size()) > kMaxKeptBytes)
        WithinMemory(2 * qint64(line.size()));
}

bool TXlsxSheetReader::WithinMemory(qint64 addedBytes)
{
    if (kept->fetch_add(addedBytes, std::memory_order_relaxed) + addedBytes <= kMaxKeptBytes)
        return true;
    Stop(QCoreApplication::translate("TXlsxSheetReader",
                                     "by row %1 its rows take more than the %2 MB this program can hold")
             .arg(rowNumber)
             .arg(kMaxKeptBytes >> 20));
    return false;
}

void TXlsxSheetReader::AppendValue()
{
    switch (cellType) {
    case 's': {
        const char* begin = value.constData();
        const char* end = begin + value.size();
        while (begin < end && (*begin == ' ' || *begin == '\t' || *begin == '\n'))
            ++begin;
        int index = -1;
        std::from_chars(begin, end, index);
        if (index < 0 || index >= strings.Count()) {
            Stop(QCoreApplication::translate("TXlsxSheetReader",
                                             "a cell of row %1 names shared text %2, but there are only %3")
                     .arg(rowNumber)
                     .arg(QString::fromLatin1(value.left(20)))
                     .arg(strings.Count()));
            return;
        }
        line.append(strings.At(index));
        return;
    }
    case 'b':
        line.append(value.trimmed() == "1" || value.trimmed() == "true" ? QLatin1String("TRUE")
                                                                        : QLatin1String("FALSE"));
        return;
    case 'e':
    case 'f':
    case 'i':
        XlsxText::AppendCellText(line, value.constData(), size_t(value.size()));
        return;
    case 'd': {
        double serial = 0;
        if (!IsoToSerial(value, serial)) {
            XlsxText::AppendCellText(line, value.constData(), size_t(value.size()));
            return;
        }
        const TNumberFormat* format = styles.FormatOf(styleIndex);
        if (format && format->IsDate()) {
            format->Append(serial, false, line);
        } else {
            static const TNumberFormat isoDate(QStringLiteral("yyyy-mm-dd hh:mm:ss"));
            isoDate.Append(serial, false, line);
        }
        return;
    }
    default: {
        // Numbers in general form, phone numbers among them, show as the digits that are stored.
        const TNumberFormat* format = styles.FormatOf(styleIndex);
        if ((!format || format->IsGeneral()) &&
            TNumberFormat::AppendGeneralDecimal(value.constData(), size_t(value.size()), line))
            return;
        const char* begin = value.constData();
        const char* end = begin + value.size();
        while (begin < end && (*begin == ' ' || *begin == '\n' || *begin == '\r' || *begin == '\t'))
            ++begin;
        if (begin < end && *begin == '+')
            ++begin;
        double number = 0;
        const auto parsed = std::from_chars(begin, end, number);
        if (parsed.ec != std::errc()) {
            XlsxText::AppendCellText(line, value.constData(), size_t(value.size()));
            return;
        }
        if (format)
            format->Append(number, date1904, line);
        else
            TNumberFormat::AppendGeneral(number, line);
        return;
    }
    }
}

bool TXlsxSheetReader::Finish()
{
    while (rows.size() > lastUsedRow) {
        rows.removeLast();
        widths.pop_back();
    }
    qint64 padded = 0;
    for (const QString& row : std::as_const(rows))
        padded += row.size();
    for (const int have : widths)
        padded += std::max((maxColumn - 1) - std::max(have - 1, 0), 0);
    // A few filled cells at the far corner of a sheet must not make gigabytes of tabs.
    if (2 * padded + kRowBytes * rows.size() > kMaxKeptBytes) {
        Stop(QCoreApplication::translate("TXlsxSheetReader",
                                         "its %1 rows up to column %2 would make more text than this program "
                                         "can hold")
                 .arg(rows.size())
                 .arg(maxColumn));
        return false;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const int have = widths[size_t(i)];
        const int missing = (maxColumn - 1) - std::max(have - 1, 0);
        if (missing > 0)
            rows[i].append(QString(missing, QLatin1Char('\t')));
    }
    return true;
}

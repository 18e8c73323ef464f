#include "xlsread/FreeXlDump.h"

#include "sheets/TNumberFormat.h"
#include "sheets/XlsRowFrames.h"
#include "sheets/XlsxText.h"

#include <QFile>
#include <QStringList>
#include <freexl.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

using XlsRowFrames::Outcome;

namespace {

class TFreeXlHandle {
public:
    TFreeXlHandle() = default;
    TFreeXlHandle(const TFreeXlHandle&) = delete;
    TFreeXlHandle& operator=(const TFreeXlHandle&) = delete;
    ~TFreeXlHandle()
    {
        if (handle_)
            freexl_close(handle_);
    }
    const void* Get() const { return handle_; }
    const void** Out() { return &handle_; }

private:
    const void* handle_ = nullptr;
};

// Whether the workbook's globals start with a password record (FILEPASS right after their BOF, BIFF8 or
// BIFF5): then the records after it are enciphered, and FreeXL, which cannot read them, only fails.
bool StartsWithPassword(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The globals come first in every writer's files; a small file is read at its own size.
    const QByteArray bytes = file.read(std::min<qint64>(file.size(), 1 << 20));
    static const QByteArray kBof8("\x09\x08\x10\x00\x00\x06\x05\x00", 8);
    static const QByteArray kBof5("\x09\x08\x08\x00\x00\x05\x05\x00", 8);
    static const QByteArray kFilePass("\x2F\x00", 2);
    for (const auto& [bof, next] : {std::pair{kBof8, 20}, std::pair{kBof5, 12}})
        for (qsizetype at = bytes.indexOf(bof); at >= 0; at = bytes.indexOf(bof, at + 1))
            if (bytes.mid(at + next, 2) == kFilePass)
                return true;
    return false;
}

// Opens the workbook and counts its worksheets; Done, or why it cannot be read.
Outcome OpenXls(const QString& path, TFreeXlHandle& xls, unsigned int& sheets)
{
    // FreeXL reads the enciphered records of a protected workbook as damaged ones, or as cells.
    if (StartsWithPassword(path))
        return Outcome::Protected;
    if (freexl_open(QFile::encodeName(path).constData(), xls.Out()) != FREEXL_OK)
        return Outcome::Damaged;
    unsigned int password = 0;
    if (freexl_get_info(xls.Get(), FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK &&
        password == FREEXL_BIFF_OBFUSCATED)
        return Outcome::Protected;
    if (freexl_get_info(xls.Get(), FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK)
        return Outcome::Damaged;
    return Outcome::Done;
}

// Appends the cell's text as the program shows it; nothing for an empty or unknown cell.
void AppendCell(const FreeXL_CellValue& value, QString& cell)
{
    switch (value.type) {
    case FREEXL_CELL_INT:
        TNumberFormat::AppendGeneral(double(value.value.int_value), cell);
        break;
    case FREEXL_CELL_DOUBLE:
        TNumberFormat::AppendGeneral(value.value.double_value, cell);
        break;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        if (value.value.text_value)
            XlsxText::AppendCellText(cell, value.value.text_value, std::strlen(value.value.text_value));
        break;
    default:
        break;
    }
}

// The rows of the active worksheet, cells joined by tabs; every row as wide as the widest, rows after
// the last one used left out.
Outcome ReadRows(const TFreeXlHandle& xls, QStringList& rows)
{
    unsigned int rowCount = 0;
    unsigned short columnCount = 0;
    if (freexl_worksheet_dimensions(xls.Get(), &rowCount, &columnCount) != FREEXL_OK)
        return Outcome::Damaged;
    std::vector<int> widths;
    int lastUsedRow = 0, maxColumn = 0;
    QString line, cell;
    for (unsigned int r = 0; r < rowCount; ++r) {
        line.resize(0);
        int width = 0;
        for (unsigned short c = 0; c < columnCount; ++c) {
            FreeXL_CellValue value;
            if (freexl_get_cell_value(xls.Get(), r, c, &value) != FREEXL_OK)
                continue;
            cell.resize(0);
            AppendCell(value, cell);
            if (cell.isEmpty())
                continue;
            const int column = c + 1;
            const int tabs = (column - 1) - std::max(width - 1, 0);
            for (int i = 0; i < tabs; ++i)
                line.append(QLatin1Char('\t'));
            line.append(cell);
            width = column;
        }
        rows.append(QString(line.constData(), line.size()));
        widths.push_back(width);
        if (width > 0) {
            lastUsedRow = int(r) + 1;
            maxColumn = std::max(maxColumn, width);
        }
    }
    while (rows.size() > lastUsedRow) {
        rows.removeLast();
        widths.pop_back();
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const int missing = (maxColumn - 1) - std::max(widths[size_t(i)] - 1, 0);
        if (missing > 0)
            rows[i].append(QString(missing, QLatin1Char('\t')));
    }
    return Outcome::Done;
}

// The answer's frames before the end frame; Done, or the outcome that takes their place.
Outcome WriteAnswer(const QString& path, int sheet, const FreeXlDump::FrameSink& sink)
{
    TFreeXlHandle xls;
    unsigned int sheets = 0;
    const Outcome opened = OpenXls(path, xls, sheets);
    if (opened != Outcome::Done)
        return opened;
    if (sheet == 0)
        return sink(XlsRowFrames::CountFrame(sheets)) ? Outcome::Done : Outcome::Damaged;
    if (sheets == 0)
        return Outcome::NoWorksheets;
    if (sheet < 0 || unsigned(sheet) > sheets)
        return Outcome::NoWorksheet;
    if (freexl_select_active_worksheet(xls.Get(), unsigned(sheet - 1)) != FREEXL_OK)
        return Outcome::Damaged;
    QStringList rows;
    const Outcome read = ReadRows(xls, rows);
    if (read != Outcome::Done)
        return read;
    for (const QString& row : std::as_const(rows))
        if (!sink(XlsRowFrames::RowFrame(row)))
            return Outcome::Damaged;
    return Outcome::Done;
}

} // namespace

namespace FreeXlDump {

void Write(const QString& path, int sheet, const FrameSink& sink)
{
    sink(XlsRowFrames::EndFrame(WriteAnswer(path, sheet, sink)));
}

} // namespace FreeXlDump

#include "sheets/TXlsReader.h"

#include "sheets/TNumberFormat.h"
#include "sheets/WorkbookReasons.h"
#include "sheets/XlsxText.h"

#include <QFile>
#include <QFileInfo>
#include <freexl.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

class TFreeXlHandle {
public:
    ~TFreeXlHandle()
    {
        if (handle)
            freexl_close(handle);
    }
    const void* handle = nullptr;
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

// Opens the workbook; Failed with a message for the user when it cannot be read.
EngineResult OpenXls(const QString& path, TFreeXlHandle& xls, unsigned int& sheets, QString& error)
{
    const QString name = QFileInfo(path).fileName();
    // FreeXL reads the enciphered records of a protected workbook as damaged ones, or as cells.
    if (StartsWithPassword(path)) {
        error = WorkbookReasons::Protected(name);
        return EngineResult::Failed;
    }
    const int opened = freexl_open(QFile::encodeName(path).constData(), &xls.handle);
    if (opened != FREEXL_OK) {
        error = WorkbookReasons::Damaged(name);
        return EngineResult::Failed;
    }
    unsigned int password = 0;
    if (freexl_get_info(xls.handle, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK &&
        password == FREEXL_BIFF_OBFUSCATED) {
        error = WorkbookReasons::Protected(name);
        return EngineResult::Failed;
    }
    if (freexl_get_info(xls.handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK) {
        error = WorkbookReasons::Damaged(name);
        return EngineResult::Failed;
    }
    return EngineResult::Done;
}

} // namespace

EngineResult TXlsReader::SheetCount(const QString& path, int& count, QString& error)
{
    TFreeXlHandle xls;
    unsigned int sheets = 0;
    const EngineResult opened = OpenXls(path, xls, sheets, error);
    if (opened != EngineResult::Done)
        return opened;
    count = int(sheets);
    return EngineResult::Done;
}

EngineResult TXlsReader::ReadSheet(const QString& path, int sheet, QStringList& rows, QString& error)
{
    rows.clear();
    TFreeXlHandle xls;
    unsigned int sheets = 0;
    const EngineResult opened = OpenXls(path, xls, sheets, error);
    if (opened != EngineResult::Done)
        return opened;
    const QString name = QFileInfo(path).fileName();
    if (sheets == 0) {
        error = WorkbookReasons::NoWorksheets(name);
        return EngineResult::Failed;
    }
    if (sheet < 1 || unsigned(sheet) > sheets) {
        error = WorkbookReasons::NoWorksheet(name, sheet);
        return EngineResult::Failed;
    }
    unsigned int rowCount = 0;
    unsigned short columnCount = 0;
    if (freexl_select_active_worksheet(xls.handle, unsigned(sheet - 1)) != FREEXL_OK ||
        freexl_worksheet_dimensions(xls.handle, &rowCount, &columnCount) != FREEXL_OK) {
        error = WorkbookReasons::Damaged(name);
        return EngineResult::Failed;
    }
    std::vector<int> widths;
    int lastUsedRow = 0, maxColumn = 0;
    QString line, cell;
    for (unsigned int r = 0; r < rowCount; ++r) {
        line.resize(0);
        int width = 0;
        for (unsigned short c = 0; c < columnCount; ++c) {
            FreeXL_CellValue value;
            if (freexl_get_cell_value(xls.handle, r, c, &value) != FREEXL_OK)
                continue;
            cell.resize(0);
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
                    XlsxText::AppendCellText(cell, value.value.text_value,
                                             std::strlen(value.value.text_value));
                break;
            default:
                break;
            }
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
    return EngineResult::Done;
}

#pragma once

// Text conversions between the XML of a workbook package and the program's cell texts.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstddef>

namespace XlsxText {

// Appends UTF-8 cell text, decoding the _xHHHH_ escapes that spreadsheet writers use for control
// characters; a tab, CR or LF becomes one blank so that a cell never breaks its row.
void AppendCellText(QString& out, const char* utf8, size_t size);

// Appends `text` as XML character data: markup characters as entities, characters that XML cannot
// carry as _xHHHH_ escapes, and a literal "_x" that would read as an escape protected by _x005F_.
void AppendXmlText(QByteArray& out, QStringView text);

// 1-based column of letters "A".."XFD"; 0 when `ref` does not start with letters. `end` gets the first
// character after them.
int ColumnOf(const char* ref, const char** end = nullptr);
// "A", "B", ... "XFD" for a 1-based column.
void AppendColumnName(QByteArray& out, int column);
// The same letters written at `out`, which has room for kColumnNameMax; returns how many.
constexpr int kColumnNameMax = 8;
int WriteColumnName(char* out, int column);

} // namespace XlsxText

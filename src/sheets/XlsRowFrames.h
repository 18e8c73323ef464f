#pragma once

// The form in which the .xls reading program (vorka-xlsread) hands a workbook back over its standard
// output. FreeXL, which reads .xls, crashes on some damaged files; it runs only in that program, so a
// hostile workbook takes down nothing but the child, and the parent checks every byte it gets back.
//
// A frame is one type byte, the payload's length (4 bytes, little-endian) and the payload:
//   'C'  the number of worksheets (4 bytes, little-endian), when the count was asked for;
//   'R'  one row as the program keeps it (cells joined by tabs), in UTF-16 (little-endian);
//   'E'  the end: one byte, an Outcome. Nothing follows it.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace XlsRowFrames {

enum class Outcome : uint8_t { Done = 0, Damaged = 1, Protected = 2, NoWorksheets = 3, NoWorksheet = 4 };

constexpr char kCount = 'C';
constexpr char kRow = 'R';
constexpr char kEnd = 'E';
constexpr int kHeaderBytes = 5;

// What the parent accepts. A BIFF8 worksheet has at most 65,536 rows of 256 cells of up to 32,767
// characters, so an honest row stays far below the first and an honest sheet below the others.
constexpr uint32_t kMaxRowBytes = 32u << 20;
constexpr uint32_t kMaxSheets = 65535;
constexpr qint64 kMaxRows = 1 << 20;
constexpr qint64 kMaxSheetBytes = qint64(512) << 20;

QByteArray CountFrame(uint32_t sheets);
QByteArray RowFrame(const QString& row);
QByteArray EndFrame(Outcome outcome);

} // namespace XlsRowFrames

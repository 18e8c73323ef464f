#pragma once

// The reading half of vorka-xlsread: opens an .xls workbook (BIFF5/BIFF8) with FreeXL and writes what
// was asked for as frames (sheets/XlsRowFrames.h). Only the child program runs this: FreeXL may crash on
// a damaged file, and then only the child goes down. Dates come as FreeXL renders them (2026-12-16,
// 2026-12-16 10:30:00, 10:30:00); numbers in general form.

#include <QByteArray>
#include <QString>

#include <functional>

namespace FreeXlDump {

// Takes one frame; false when it could not be passed on (then nothing more is written).
using FrameSink = std::function<bool(const QByteArray& frame)>;

// Writes the answer for the workbook at `path`: with `sheet` 0 its worksheet count, else the rows of
// worksheet `sheet` (1-based), and then the end frame.
void Write(const QString& path, int sheet, const FrameSink& sink);

} // namespace FreeXlDump

#pragma once

// The content type of a package's workbook part says what the file is: a workbook or a template, with
// macros or without. Other programs refuse a file whose name says another kind (an .xlsx whose workbook
// is macro-enabled), so a copy's workbook part takes the type its name asks for.

#include <QByteArray>
#include <QString>

namespace WorkbookContentType {

// The content type given to `part` in a content types part; empty when it names none.
QString Of(const QByteArray& contentTypes, const QString& part);
// The type the workbook part of a copy named `suffix` (xlsx, xlsm, xltx, xltm; empty: as it is) takes
// when it now is `current`: `current` itself, or that of the kind the name asks for. Empty with
// `error` set when the name asks for a kind the workbook cannot become: one with macros saved under a
// name for a file without them would lose the macros.
QString ForCopy(const QString& current, const QString& suffix, const QString& name, QString& error);
// The content types part with `part` given `type`.
QByteArray Retyped(const QByteArray& contentTypes, const QString& part, const QString& type);

} // namespace WorkbookContentType

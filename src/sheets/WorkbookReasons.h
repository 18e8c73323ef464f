#pragma once

#include <QString>

// Reasons that every workbook engine gives in the same words, translated for the user.
namespace WorkbookReasons {

QString Damaged(const QString& name);
// The same, with what was found wrong.
QString Damaged(const QString& name, const QString& detail);
QString Protected(const QString& name);
// The program that reads .xls workbooks (`program`, a path) could not be started for `name`.
QString NoReader(const QString& name, const QString& program);
QString NoWorksheets(const QString& name);
QString NoWorksheet(const QString& name, int sheet);
QString OverItself(const QString& name);
// The copy `name` did not fit on its disk.
QString DiskFull(const QString& name);

} // namespace WorkbookReasons

/*
 * Builds the translated messages shown when a workbook cannot be read or saved, or lacks the
 * wanted sheet. Each takes the file name as it should appear, and all of them share one
 * translation context.
 */
#include "sheets/WorkbookReasons.h"

#include <QCoreApplication>

namespace WorkbookReasons {

QString Damaged(const QString& name)
{
    return QCoreApplication::translate("WorkbookReasons", "%1 is damaged or not a workbook").arg(name);
}

// The two-argument arg fills %1 with the name and %2 with the detail in one pass.
QString Damaged(const QString& name, const QString& detail)
{
    return QCoreApplication::translate("WorkbookReasons", "%1 is damaged or not a workbook (%2)")
        .arg(name, detail);
}

QString Protected(const QString& name)
{
    return QCoreApplication::translate("WorkbookReasons", "%1 is protected with a password").arg(name);
}

QString NoReader(const QString& name, const QString& program)
{
    return QCoreApplication::translate("WorkbookReasons",
                                       "%1 cannot be read: the reading program %2 did not start")
        .arg(name, program);
}

QString NoWorksheets(const QString& name)
{
    return QCoreApplication::translate("WorkbookReasons", "%1 has no worksheets").arg(name);
}

QString NoWorksheet(const QString& name, int sheet)
{
    // The sheet number is an int, so it gets its own arg after the name has filled %1.
    return QCoreApplication::translate("WorkbookReasons", "%1 has no worksheet %2").arg(name).arg(sheet);
}

QString OverItself(const QString& name)
{
    return QCoreApplication::translate("WorkbookReasons",
                                       "%1 cannot be saved over itself; choose another file name")
        .arg(name);
}

QString DiskFull(const QString& name)
{
    return QCoreApplication::translate("WorkbookReasons",
                                       "%1 could not be saved: the disk it goes to is full; make room there "
                                       "or choose another folder")
        .arg(name);
}

} // namespace WorkbookReasons

#pragma once

// Test workbooks made at test time by tests/sheets/workbook_fixture.py (openpyxl, xlwt, xlrd under
// Debian's /usr/bin/python3), so no binary fixture is kept in the repository.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QVariantList>

namespace WorkbookFixture {

// One worksheet: rows of cells; a QString is a text cell, a number a number cell, QVariant() no cell.
struct Sheet {
    QString name;
    QList<QVariantList> rows;
};

// Makes `folder` the program folder (VORKA_APP_DIR) with the LibreOffice bridge in it, so logs and
// temporary files of a test stay out of the build's program folder.
inline bool UseProgramFolder(const QString& folder)
{
    const QString bridge = QStringLiteral("/vorka_bridge.py");
    qputenv("VORKA_APP_DIR", QFile::encodeName(folder));
    return QFile::exists(folder + bridge) ||
           QFile::copy(QStringLiteral(VORKA_BIN_DIR) + bridge, folder + bridge);
}

inline QString Script()
{
    return QStringLiteral(VORKA_SOURCE_DIR "/tests/sheets/workbook_fixture.py");
}

// Writes an .xls or .xlsx (by the path's extension); false with the helper's complaint in `error`.
inline bool Write(const QString& path, const QList<Sheet>& sheets, QString* error = nullptr)
{
    QJsonArray layout;
    for (const Sheet& sheet : sheets) {
        QJsonArray rows;
        for (const QVariantList& row : sheet.rows)
            rows.append(QJsonArray::fromVariantList(row));
        layout.append(QJsonObject{{QStringLiteral("name"), sheet.name}, {QStringLiteral("rows"), rows}});
    }
    QProcess helper;
    helper.start(QStringLiteral("/usr/bin/python3"), {Script(), QStringLiteral("write"), path});
    helper.write(QJsonDocument(layout).toJson(QJsonDocument::Compact));
    helper.closeWriteChannel();
    const bool ok = helper.waitForFinished(60000) && helper.exitStatus() == QProcess::NormalExit &&
                    helper.exitCode() == 0;
    if (!ok && error)
        *error = QString::fromUtf8(helper.readAllStandardError());
    return ok;
}

// Every sheet of the workbook: [{"name", "rows": [[[kind, value], ...], ...]}], kind "s" text, "n" number,
// "" empty; an empty array when it cannot be read.
inline QJsonArray Dump(const QString& path)
{
    QProcess helper;
    helper.start(QStringLiteral("/usr/bin/python3"), {Script(), QStringLiteral("dump"), path});
    if (!helper.waitForFinished(60000) || helper.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(helper.readAllStandardOutput()).array();
}

// The cell texts of one dumped sheet (1-based), joined with tabs per row without trailing empty cells.
inline QStringList Texts(const QJsonArray& book, int sheet)
{
    QStringList out;
    for (const QJsonValue& row : book[sheet - 1].toObject()[QStringLiteral("rows")].toArray()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray()) {
            const QJsonValue value = cell.toArray()[1];
            cells << (value.isDouble() ? QString::number(value.toDouble(), 'g', 15) : value.toString());
        }
        while (!cells.isEmpty() && cells.last().isEmpty())
            cells.removeLast();
        out << cells.join(QLatin1Char('\t'));
    }
    return out;
}

} // namespace WorkbookFixture

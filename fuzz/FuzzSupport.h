#pragma once

// What the fuzz targets share: a scratch folder for inputs that the code reads from a path, a stored
// (uncompressed) ZIP made in memory, and the parts of a small well-formed workbook to put a fuzzed
// part into. Every target is a plain LLVMFuzzerTestOneInput: libFuzzer drives it in build-fuzz/, and
// the replay program of the ordinary suite runs the kept inputs through it.

#include "sheets/TBuiltinWorkbookEngine.h"
#include "sheets/TMemoryCopySink.h"
#include "sheets/TXlsxCopyWriter.h"
#include "sheets/TXlsxPackage.h"
#include "sheets/TXlsxWorkbookInfo.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

namespace FuzzSupport {

inline QByteArray Bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A folder of this process's own, removed when the process exits. The name is never freed: the exit
// handler needs it after the statics are gone.
inline const QString& ScratchDir()
{
    static const QString* dir = [] {
        const QString base = QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        auto* path = new QString(QStringLiteral("%1/vorka-fuzz-%2").arg(base).arg(getpid()));
        QDir().mkpath(*path);
        std::atexit([] { QDir(ScratchDir()).removeRecursively(); });
        return path;
    }();
    return *dir;
}

inline QString WriteScratch(const QString& name, const QByteArray& bytes)
{
    const QString path = ScratchDir() + QLatin1Char('/') + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}

using TEntries = std::vector<std::pair<QByteArray, QByteArray>>; // name, contents

// A ZIP archive of stored entries.
inline QByteArray StoredZip(const TEntries& entries)
{
    QByteArray out, directory;
    const auto u16 = [](QByteArray& b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto u32 = [&](QByteArray& b, quint32 v) { u16(b, quint16(v & 0xFFFF)), u16(b, quint16(v >> 16)); };
    for (const auto& [name, data] : entries) {
        const quint32 crc =
            quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
        const quint32 offset = quint32(out.size());
        u32(out, 0x04034b50), u16(out, 20), u16(out, 0), u16(out, 0), u16(out, 0), u16(out, 0x21);
        u32(out, crc), u32(out, quint32(data.size())), u32(out, quint32(data.size()));
        u16(out, quint16(name.size())), u16(out, 0);
        out.append(name).append(data);
        u32(directory, 0x02014b50), u16(directory, 20), u16(directory, 20), u16(directory, 0),
            u16(directory, 0);
        u16(directory, 0), u16(directory, 0x21), u32(directory, crc), u32(directory, quint32(data.size()));
        u32(directory, quint32(data.size())), u16(directory, quint16(name.size())), u16(directory, 0);
        u16(directory, 0), u16(directory, 0), u16(directory, 0), u32(directory, 0), u32(directory, offset);
        directory.append(name);
    }
    const quint32 start = quint32(out.size());
    out.append(directory);
    u32(out, 0x06054b50), u16(out, 0), u16(out, 0), u16(out, quint16(entries.size()));
    u16(out, quint16(entries.size())), u32(out, quint32(directory.size())), u32(out, start), u16(out, 0);
    return out;
}

// The parts of a one-sheet workbook with shared strings, styles and a calculation chain.
inline TEntries WorkbookParts()
{
    return {
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/><Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/></Relationships>)"},
        {"xl/worksheets/sheet1.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><dimension ref="A1:B3"/><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row><row r="2"><c r="A2" t="inlineStr"><is><t>张三</t></is></c><c r="B2"><v>13800138000</v></c></row><row r="3"><c r="A3" s="1"><v>45000.5</v></c><c r="B3" t="s"><v>2</v></c></row></sheetData></worksheet>)"},
        {"xl/sharedStrings.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="3" uniqueCount="3"><si><t>姓名</t></si><si><t>手机</t></si><si><r><t>139</t></r><r><t>00139000</t></r></si></sst>)"},
        {"xl/styles.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy-mm-dd hh:mm"/></numFmts><cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="164" applyNumberFormat="1"/></cellXfs></styleSheet>)"},
        {"xl/calcChain.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><c r="A1" i="1"/></calcChain>)"},
    };
}

// The workbook above with `part` replaced by `contents`, as the bytes of a package.
inline QByteArray WorkbookWith(const QByteArray& part, const QByteArray& contents)
{
    TEntries entries = WorkbookParts();
    for (auto& [entryName, data] : entries)
        if (entryName == part)
            data = contents;
    return StoredZip(entries);
}

// Reads every worksheet (up to three) of the package the way the program does, then writes a changed
// copy of the first into memory: four texts on rows 1 to 3, row 2 deleted. The package is opened once,
// in memory, for all of it.
inline void ReadAndCopy(const QByteArray& bytes)
{
    const QString name = QStringLiteral("in.xlsx");
    TXlsxPackage package;
    TXlsxWorkbookInfo info;
    QString error;
    if (TBuiltinWorkbookEngine::OpenPackage(bytes, name, package, info, error) != EngineResult::Done)
        return;
    QStringList rows;
    for (int sheet = 1; sheet <= std::min(info.WorksheetCount(), 3); ++sheet)
        TBuiltinWorkbookEngine::ReadXlsx(package, info, name, sheet, rows, error);
    TSheetChanges changes;
    changes.firstCol = 3;
    for (qint32 row = 1; row <= 3; ++row)
        changes.writes.push_back({row, {"广东", "广州", "移动", "GSM"}});
    changes.deletedRows = {2};
    TMemoryCopySink copy;
    TXlsxCopyWriter::Write(package, name, changes, copy, error, &info);
}

} // namespace FuzzSupport

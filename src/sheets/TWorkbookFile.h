#pragma once

// What kind of file a workbook path holds, told by its first bytes rather than its name.

#include <QString>

enum class TWorkbookKind {
    Missing,    // no such file
    NotAFile,   // a folder, pipe or device
    LongName,   // a name longer than the system takes
    Unreadable, // exists but cannot be opened
    Empty,      // zero bytes
    Package,    // a ZIP container (.xlsx, .xlsm, but also .ods, .docx ...)
    Encrypted,  // a compound file holding an encrypted package: a password-protected .xlsx
    Compound,   // a compound file without encryption: a legacy .xls
    Markup,     // text starting with markup: an HTML or XML table saved under a workbook name
    Unknown,
};

TWorkbookKind SniffWorkbook(const QString& path);

// Whether two paths name one file: the same path, or two names (links) of one existing file.
bool SameFile(const QString& a, const QString& b);

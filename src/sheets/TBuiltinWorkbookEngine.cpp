/*
 * Works out which reader handles a workbook path, reads worksheets from it, and writes a changed
 * copy of .xlsx workbooks. Each entry point first runs Classify on the sniffed file kind: compound
 * files go to TXlsReader, and packages go through OpenXlsx (open the package, then LoadXlsx) and
 * then ReadXlsx. Each entry point returns Done, Failed with a message for the user, or Declined
 * when another engine may still read or write the file. OpenPackage and ReadXlsx run the same
 * .xlsx steps on a package already held in memory. Writing checks the source and target format
 * with CanWrite before TXlsxCopyWriter runs.
 */
#include "sheets/TBuiltinWorkbookEngine.h"

#include "sheets/TCellStyles.h"
#include "sheets/TSharedStrings.h"
#include "sheets/TWorkbookFile.h"
#include "sheets/TXlsReader.h"
#include "sheets/TXmlCharCheck.h"
#include "sheets/TXlsxCopyWriter.h"
#include "sheets/TXlsxPackage.h"
#include "sheets/TXlsxSheetReader.h"
#include "sheets/TXlsxWorkbookInfo.h"
#include "sheets/WorkbookReasons.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

QString Damaged(const QString& path, const QString& detail = QString())
{
    // Messages name the file without its folder, so a long path does not flood the text.
    const QString name = QFileInfo(path).fileName();
    return detail.isEmpty() ? WorkbookReasons::Damaged(name) : WorkbookReasons::Damaged(name, detail);
}

// Decides who reads the file: Done with `xlsx` or `xls` set, or the answer for the caller.
EngineResult Classify(const QString& path, bool& xlsx, QString& error)
{
    const QString name = QFileInfo(path).fileName();
    // Reset first so a Compound result leaves it false, which sends the caller to the .xls reader.
    xlsx = false;
    switch (SniffWorkbook(path)) {
    case TWorkbookKind::Missing:
        error = QCoreApplication::translate("TBuiltinWorkbookEngine", "%1 does not exist").arg(path);
        return EngineResult::Failed;
    case TWorkbookKind::NotAFile:
        error = QCoreApplication::translate("TBuiltinWorkbookEngine",
                                            "%1 is not a file but a folder, pipe or device")
                    .arg(path);
        return EngineResult::Failed;
    case TWorkbookKind::LongName:
        error = QCoreApplication::translate("TBuiltinWorkbookEngine",
                                            "the name of %1 is longer than the system allows")
                    .arg(name);
        return EngineResult::Failed;
    case TWorkbookKind::Unreadable:
        error = QCoreApplication::translate("TBuiltinWorkbookEngine", "%1 cannot be opened for reading")
                    .arg(name);
        return EngineResult::Failed;
    case TWorkbookKind::Encrypted:
        error = WorkbookReasons::Protected(name);
        return EngineResult::Failed;
    case TWorkbookKind::Package:
        xlsx = true;
        return EngineResult::Done;
    case TWorkbookKind::Compound:
        return EngineResult::Done;
    case TWorkbookKind::Markup:
        error = QCoreApplication::translate("TBuiltinWorkbookEngine",
                                            "%1 is a web page or XML table, not an .xlsx or .xls workbook")
                    .arg(name);
        // Declined rather than Failed, so the next engine may still read the markup table.
        return EngineResult::Declined;
    case TWorkbookKind::Empty:
    case TWorkbookKind::Unknown:
        break;
    }
    // Empty and Unknown files reach here and fail as damaged instead of being declined.
    error = Damaged(path);
    return EngineResult::Failed;
}

// Loads the workbook part of an open .xlsx package. Packages of other kinds (.ods, binary workbooks) are
// declined: another engine may read them.
EngineResult LoadXlsx(const QString& path, TXlsxPackage& package, TXlsxWorkbookInfo& info, QString& error)
{
    QString detail;
    bool binary = false;
    if (!info.Load(package, detail, binary)) {
        // A binary workbook, or a package with a "mimetype" entry as OpenDocument packages carry,
        // is another format and is declined. Any other load failure means a damaged .xlsx.
        const bool otherKind = binary || package.Has(QStringLiteral("mimetype"));
        error = otherKind
                    ? QCoreApplication::translate("TBuiltinWorkbookEngine", "%1 is not an .xlsx workbook")
                          .arg(QFileInfo(path).fileName())
                    : Damaged(path);
        return otherKind ? EngineResult::Declined : EngineResult::Failed;
    }
    // A package that loads but lists no worksheet fails here, so every reader after this can
    // assume at least one worksheet.
    if (info.WorksheetCount() == 0) {
        error = WorkbookReasons::NoWorksheets(QFileInfo(path).fileName());
        return EngineResult::Failed;
    }
    return EngineResult::Done;
}

EngineResult OpenXlsx(const QString& path, TXlsxPackage& package, TXlsxWorkbookInfo& info, QString& error)
{
    QString detail;
    if (!package.Open(path, detail)) {
        // The open's detail text is not shown; the user gets the plain damaged message.
        error = Damaged(path);
        return EngineResult::Failed;
    }
    return LoadXlsx(path, package, info, error);
}

} // namespace

EngineResult TBuiltinWorkbookEngine::OpenPackage(const QByteArray& bytes, const QString& name,
                                                 TXlsxPackage& package, TXlsxWorkbookInfo& info,
                                                 QString& error)
{
    QString detail;
    if (!package.Open(bytes, detail)) {
        error = Damaged(name);
        return EngineResult::Failed;
    }
    return LoadXlsx(name, package, info, error);
}

EngineResult TBuiltinWorkbookEngine::SheetCount(const QString& path, int& count, QString& error)
{
    // Cleared first so every early return leaves the count at 0.
    count = 0;
    bool xlsx = false;
    const EngineResult kind = Classify(path, xlsx, error);
    if (kind != EngineResult::Done)
        return kind;
    if (!xlsx) {
        const EngineResult result = TXlsReader::SheetCount(path, count, error);
        // The .xls reader can report Done with no worksheets. This turns that into the same
        // failure the .xlsx path gives in LoadXlsx.
        if (result == EngineResult::Done && count == 0) {
            error = WorkbookReasons::NoWorksheets(QFileInfo(path).fileName());
            return EngineResult::Failed;
        }
        return result;
    }
    TXlsxPackage package;
    TXlsxWorkbookInfo info;
    const EngineResult opened = OpenXlsx(path, package, info, error);
    if (opened != EngineResult::Done)
        return opened;
    count = info.WorksheetCount();
    return EngineResult::Done;
}

EngineResult TBuiltinWorkbookEngine::ReadSheet(const QString& path, int sheet, QStringList& rows,
                                               QString& error)
{
    return Read(path, sheet, rows, error, nullptr);
}

EngineResult TBuiltinWorkbookEngine::ReadNumberRows(const QString& path, int sheet, QStringList& rows,
                                                    QString& error, TNumberRowsCut& cut)
{
    // Cleared before reading, so the flag reads false unless the .xlsx reader cuts rows. The .xls
    // path never receives `cut`.
    cut.bCut = false;
    return Read(path, sheet, rows, error, &cut);
}

// Reads the worksheet whole, or with its data rows cut while they are read when `cut` is given (.xlsx
// only: an .xls worksheet comes whole).
EngineResult TBuiltinWorkbookEngine::Read(const QString& path, int sheet, QStringList& rows, QString& error,
                                          TNumberRowsCut* cut)
{
    // Cleared first so any failure hands back no rows.
    rows.clear();
    bool xlsx = false;
    const EngineResult kind = Classify(path, xlsx, error);
    if (kind != EngineResult::Done)
        return kind;
    if (!xlsx)
        return TXlsReader::ReadSheet(path, sheet, rows, error);

    TXlsxPackage package;
    TXlsxWorkbookInfo info;
    const EngineResult opened = OpenXlsx(path, package, info, error);
    if (opened != EngineResult::Done)
        return opened;
    return ReadXlsx(package, info, QFileInfo(path).fileName(), sheet, rows, error, cut);
}

EngineResult TBuiltinWorkbookEngine::ReadXlsx(const TXlsxPackage& package, const TXlsxWorkbookInfo& info,
                                              const QString& name, int sheet, QStringList& rows,
                                              QString& error, TNumberRowsCut* cut)
{
    // Cleared again here because OpenPackage callers come straight to this method without going
    // through Read.
    rows.clear();
    const TSheetEntry* entry = info.Worksheet(sheet);
    // Null when the workbook info has no worksheet for `sheet`.
    if (!entry) {
        error = WorkbookReasons::NoWorksheet(name, sheet);
        return EngineResult::Failed;
    }
    QString detail;
    TSharedStrings strings;
    TCellStyles styles;
    // The worksheet part must exist, and shared strings and styles must load, before any worksheet
    // byte is read. For the styles, a missing or unnamed part still counts as loaded.
    if (!package.Has(entry->part) || !strings.Load(package, info.SharedStringsPart(), detail) ||
        !styles.Load(package, info.StylesPart(), detail)) {
        error = Damaged(name, detail);
        return EngineResult::Failed;
    }
    // The worksheet's bytes are checked as they go by: a damaged part is refused, not read in part.
    TXmlCharCheck characters;
    // Each call starts with a fresh character check, so a check state from an earlier streaming
    // never carries over.
    const auto stream = [&](const TXlsxSheetReader::TSink& sink) {
        characters = TXmlCharCheck();
        // Each chunk passes the character check before the reader's sink sees it. Because of the
        // short-circuit, the sink never gets a chunk the check refused.
        const bool streamed = package.Stream(
            entry->part,
            [&](const char* data, size_t size) { return characters.Feed(data, size) && sink(data, size); },
            detail);
        // Finish gives the check's verdict after the last chunk, so streaming that succeeded still
        // fails when the bytes as a whole do not pass.
        return streamed && characters.Finish();
    };
    QString reason;
    if (!TXlsxSheetReader::Read(stream, strings, styles, info.Date1904(), rows, TSheetRowRuns::kRunBytes,
                                &reason, cut)) {
        // Rows already produced are dropped, so a failed read never returns part of a worksheet.
        rows.clear();
        // The character check's error is preferred, then the streaming detail, then the reader's
        // own reason. So a bad byte is reported as such even when the reader also complained.
        const QString why = !characters.ErrorText().isEmpty() ? characters.ErrorText()
                            : !detail.isEmpty()               ? detail
                                                              : reason;
        error = Damaged(
            name,
            QCoreApplication::translate("TBuiltinWorkbookEngine", "worksheet %1: %2").arg(sheet).arg(why));
        return EngineResult::Failed;
    }
    return EngineResult::Done;
}

namespace {

// Whether this engine writes the copy of `path` in `format` (a file name's suffix; empty: the
// workbook's own). It writes the kinds of .xlsx package: workbooks and templates, with macros or not.
EngineResult CanWrite(const QString& path, const QString& format, QString& error)
{
    bool xlsx = false;
    // Missing, unreadable or damaged sources are answered before the target format is looked at.
    const EngineResult kind = Classify(path, xlsx, error);
    if (kind != EngineResult::Done)
        return kind;
    if (!xlsx) {
        error = QCoreApplication::translate("TBuiltinWorkbookEngine",
                                            "the built-in engine does not write .xls workbooks");
        return EngineResult::Declined;
    }
    // Matched against the lowercased suffix; an empty format skips this test and keeps the
    // workbook's own kind.
    static const QStringList kPackages{QStringLiteral("xlsx"), QStringLiteral("xlsm"), QStringLiteral("xltx"),
                                       QStringLiteral("xltm")};
    if (!format.isEmpty() && !kPackages.contains(format)) {
        error = QCoreApplication::translate("TBuiltinWorkbookEngine",
                                            "the built-in engine writes .xlsx workbooks only");
        return EngineResult::Declined; // LibreOffice converts
    }
    TXlsxPackage package;
    TXlsxWorkbookInfo info;
    // Opens and loads the package only to prove the copy can be made; it is then dropped, and the
    // writer works from the path itself.
    return OpenXlsx(path, package, info, error);
}

} // namespace

EngineResult TBuiltinWorkbookEngine::WriteCopy(const QString& path, const TSheetChanges& changes,
                                               const QString& target, QString& error)
{
    // Lowercased so that, for example, "Copy.XLSM" is checked as "xlsm".
    const EngineResult ready = CanWrite(path, QFileInfo(target).suffix().toLower(), error);
    if (ready != EngineResult::Done)
        return ready;
    return TXlsxCopyWriter::Write(path, changes, target, error);
}

EngineResult TBuiltinWorkbookEngine::WriteCopy(const QString& path, const TSheetChanges& changes,
                                               TCopySink& sink, QString& error)
{
    // The sink version passes no format, so only the source is checked here, not the sink's
    // Suffix().
    const EngineResult ready = CanWrite(path, QString(), error);
    if (ready != EngineResult::Done)
        return ready;
    return TXlsxCopyWriter::Write(path, changes, sink, error);
}

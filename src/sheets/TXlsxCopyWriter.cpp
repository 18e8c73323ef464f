#include "sheets/TXlsxCopyWriter.h"

#include "sheets/TFileCopySink.h"
#include "sheets/TParallelDeflater.h"
#include "sheets/TSpoolFile.h"
#include "sheets/TWorkbookFile.h"
#include "sheets/TXlsxPackage.h"
#include "sheets/TXlsxSheetRewriter.h"
#include "sheets/TXlsxWorkbookInfo.h"
#include "sheets/WorkbookContentType.h"
#include "sheets/TXmlCharCheck.h"
#include "sheets/TXmlWellFormed.h"
#include "sheets/WorkbookReasons.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The rewritten sheet, compressed before the copy is assembled: a sheet that cannot be rewritten
// leaves no target behind, and libzip copies the ready bytes without compressing them again. The bytes
// wait in a spool file beside the target where its file system allows one, else in memory.
class TCompressedSheet {
public:
    TCompressedSheet() { zip_error_init(&error_); }
    ~TCompressedSheet() { zip_error_fini(&error_); }
    TCompressedSheet(const TCompressedSheet&) = delete;
    TCompressedSheet& operator=(const TCompressedSheet&) = delete;

    // Takes the finished compression; its bytes are in `spool` when the deflater sent them there.
    void Take(std::unique_ptr<TSpoolFile> spool, const TParallelDeflater& deflater, bool markupSound)
    {
        spool_ = std::move(spool);
        pieces_ = deflater.Compressed();
        compressedSize_ = deflater.CompressedSize();
        crc_ = deflater.Crc();
        size_ = deflater.Size();
        markupSound_ = markupSound;
    }
    // The rewrite parsed the sheet strictly and found it well-formed.
    bool MarkupSound() const { return markupSound_; }
    void SetMtime(time_t mtime) { mtime_ = mtime; }

    static zip_int64_t Callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* me = static_cast<TCompressedSheet*>(self);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            me->piece_ = 0;
            me->offset_ = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return me->spool_ ? me->ReadSpool(data, length) : me->ReadPieces(data, length);
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = me->size_;
            st->comp_size = me->compressedSize_;
            st->comp_method = ZIP_CM_DEFLATE;
            st->encryption_method = ZIP_EM_NONE;
            st->crc = me->crc_;
            st->mtime = me->mtime_;
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                         ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&me->error_, data, length);
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&me->error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

private:
    zip_int64_t ReadPieces(void* data, zip_uint64_t length)
    {
        while (piece_ < pieces_.size() && offset_ == pieces_[piece_].size()) {
            ++piece_;
            offset_ = 0;
        }
        if (piece_ == pieces_.size())
            return 0;
        const QByteArray& current = pieces_[piece_];
        const qsizetype n = qsizetype(std::min<zip_uint64_t>(length, zip_uint64_t(current.size() - offset_)));
        std::memcpy(data, current.constData() + offset_, size_t(n));
        offset_ += n;
        return zip_int64_t(n);
    }

    // `offset_` counts the bytes read from the spool.
    zip_int64_t ReadSpool(void* data, zip_uint64_t length)
    {
        const std::int64_t n = spool_->ReadAt(quint64(offset_), static_cast<char*>(data), size_t(length));
        if (n < 0) {
            zip_error_set(&error_, ZIP_ER_READ, errno);
            return -1;
        }
        offset_ += qsizetype(n);
        return n;
    }

    std::unique_ptr<TSpoolFile> spool_;
    std::vector<QByteArray> pieces_;
    quint64 compressedSize_ = 0;
    quint32 crc_ = 0;
    quint64 size_ = 0;
    time_t mtime_ = 0;
    bool markupSound_ = false;
    size_t piece_ = 0; // reading position
    qsizetype offset_ = 0;
    zip_error_t error_;
};

// Streams the sheet through the rewriter and the compressor: the source is inflated on one thread,
// rewritten in runs of rows on every processor and deflated on every processor, a block at a time.
// With `runBytes` 0 the rewrite runs on this thread alone.
EngineResult RewriteSheetOnce(const TXlsxPackage& package, const QString& part, const TSheetChanges& changes,
                              size_t runBytes, const QString& spoolFolder, TCompressedSheet& sheet,
                              QString& reason, bool& usedRuns)
{
    // The source goes in in slices small enough that a block never outgrows its buffer.
    constexpr qsizetype kBlock = 1 << 20;
    constexpr size_t kSlice = 32 * 1024;
    // The rewritten sheet is the one big part: a fast deflate level keeps the export quick.
    TParallelDeflater deflater(1);
    auto spool = std::make_unique<TSpoolFile>();
    if (spool->Open(spoolFolder))
        deflater.SendPiecesTo([&spool](const QByteArray& piece) {
            return spool->Append(piece.constData(), size_t(piece.size()));
        });
    else
        spool.reset();
    // A small sheet takes only the room it needs.
    QByteArray output;
    output.reserve(qsizetype(std::clamp<qint64>(package.SizeOf(part) + 4096, 4096, 2 * kBlock)));
    TXlsxSheetRewriter rewriter(
        changes, output, [&deflater](QByteArray&& block) { deflater.Add(std::move(block)); }, runBytes);
    rewriter.CheckMarkup();
    bool fed = true;
    TXmlCharCheck characters;
    const bool streamed = package.Stream(
        part,
        [&](const char* data, size_t size) {
            if (!characters.Feed(data, size)) {
                fed = false;
                return false;
            }
            for (size_t at = 0; at < size && fed; at += kSlice) {
                fed = rewriter.Feed(data + at, std::min(kSlice, size - at), false);
                if (output.size() >= kBlock) {
                    deflater.Add(std::move(output));
                    output = deflater.TakeBuffer();
                    output.reserve(2 * kBlock);
                }
            }
            return fed;
        },
        reason);
    // A part that is not XML text is refused before anything of it is written.
    if ((streamed && fed && !characters.Finish()) || !characters.ErrorText().isEmpty()) {
        reason = QCoreApplication::translate("TXlsxCopyWriter", "%1 is damaged: %2")
                     .arg(part, characters.ErrorText());
        return EngineResult::Failed;
    }
    if (streamed && fed)
        fed = rewriter.Feed("", 0, true);
    usedRuns = rewriter.UsedRuns();
    if (!streamed || !fed) {
        if (fed)
            return EngineResult::Failed;
        reason = rewriter.Reason();
        return rewriter.Declined() ? EngineResult::Declined : EngineResult::Failed;
    }
    deflater.Add(std::move(output));
    if (!deflater.Finish()) {
        reason =
            spool && !spool->ErrorText().isEmpty()
                ? spool->ErrorText()
                : QCoreApplication::translate("TXlsxCopyWriter", "out of memory while compressing the sheet");
        return EngineResult::Failed;
    }
    sheet.Take(std::move(spool), deflater, rewriter.MarkupSound());
    return EngineResult::Done;
}

// A rewrite in runs that fails is done again in one piece: the cut between two runs may have fallen
// into a comment, and only the whole part tells what is wrong with it.
EngineResult RewriteSheet(const TXlsxPackage& package, const QString& part, const TSheetChanges& changes,
                          const QString& spoolFolder, TCompressedSheet& sheet, QString& reason)
{
    bool usedRuns = false;
    const EngineResult result = RewriteSheetOnce(package, part, changes, TSheetRowRuns::kRunBytes,
                                                 spoolFolder, sheet, reason, usedRuns);
    if (result == EngineResult::Done || !usedRuns)
        return result;
    reason.clear();
    return RewriteSheetOnce(package, part, changes, 0, spoolFolder, sheet, reason, usedRuns);
}

bool ContainsFormula(const TXlsxPackage& package, const QString& part)
{
    bool found = false;
    QByteArray carry;
    QString error;
    package.Stream(
        part,
        [&](const char* data, size_t size) {
            const QByteArray piece = carry + QByteArray::fromRawData(data, qsizetype(size));
            for (const char* tag : {"<f>", "<f ", ":f>", ":f "})
                if (piece.contains(tag)) {
                    found = true;
                    return false;
                }
            carry = piece.right(3);
            return true;
        },
        error);
    return found;
}

// Why deleting rows in this sheet needs a full spreadsheet; empty when it does not.
QString DeleteBlocker(const TXlsxPackage& package, const TXlsxWorkbookInfo& info, int sheet)
{
    const TSheetEntry* entry = info.Worksheet(sheet);
    const int position = info.SheetPosition(sheet);
    for (const TRelationship& rel : package.Relationships(entry->part))
        if (!rel.TypeIs("hyperlink") && !rel.TypeIs("printerSettings"))
            return QCoreApplication::translate("TXlsxCopyWriter", "the sheet has parts tied to its rows (%1)")
                .arg(rel.type.section('/', -1));
    QString quoted = entry->name;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    for (const TDefinedName& name : info.DefinedNames())
        if (name.localSheet == position || name.formula.contains(entry->name + QLatin1Char('!')) ||
            name.formula.contains(QLatin1Char('\'') + quoted + QStringLiteral("'!")))
            return QCoreApplication::translate("TXlsxCopyWriter",
                                               "defined names or print areas refer to the sheet");
    for (const QString& part : package.PartNames())
        if (part.startsWith(QLatin1String("xl/charts/"), Qt::CaseInsensitive) ||
            part.startsWith(QLatin1String("xl/pivot"), Qt::CaseInsensitive))
            return QCoreApplication::translate("TXlsxCopyWriter", "the workbook has charts or pivot tables");
    for (const TSheetEntry& other : info.Sheets())
        if (other.part != entry->part && !other.part.isEmpty() && package.Has(other.part) &&
            ContainsFormula(package, other.part))
            return QCoreApplication::translate("TXlsxCopyWriter",
                                               "formulas in other sheets may refer to the sheet");
    return QString();
}

// The part without the element that names the calculation chain. The expressions are built once, as
// building one costs far more than matching it; the part name is compared apart from them.
QByteArray WithoutCalcChain(const QByteArray& xml, const QString& calcChainPart, bool contentTypes)
{
    static const QRegularExpression kOverride(
        QStringLiteral("<(\\w+:)?Override\\b[^>]*PartName=\"([^\"]*)\"[^>]*/>"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kRelationship(
        QStringLiteral("<(\\w+:)?Relationship\\b[^>]*Type=\"[^\"]*/calcChain\"[^>]*/>"),
        QRegularExpression::CaseInsensitiveOption);
    QString text = QString::fromUtf8(xml);
    if (!contentTypes)
        return text.remove(kRelationship).toUtf8();
    const QString file = QLatin1Char('/') + calcChainPart.section('/', -1);
    QString kept;
    qsizetype at = 0;
    for (QRegularExpressionMatchIterator it = kOverride.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (!match.capturedView(2).endsWith(file, Qt::CaseInsensitive))
            continue;
        kept += QStringView(text).mid(at, match.capturedStart() - at);
        at = match.capturedEnd();
    }
    kept += QStringView(text).mid(at);
    return kept.toUtf8();
}

// The namespaces that the root element of a part of each kind may be in: other programs find nothing
// they know in a part of another namespace (this program reads by local names and would not notice).
const QStringList kPackageNamespaces{
    QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types")};
const QStringList kRelationshipNamespaces{
    QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships")};
const QStringList kSpreadsheetNamespaces{
    QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main"),
    QStringLiteral("http://purl.oclc.org/ooxml/spreadsheetml/main")};

// The namespaces a part of the workbook may be in; empty for parts of other kinds.
QStringList NamespacesOf(const QString& part, const TXlsxWorkbookInfo& info)
{
    if (part == QLatin1String("[Content_Types].xml"))
        return kPackageNamespaces;
    if (part.endsWith(QLatin1String(".rels"), Qt::CaseInsensitive))
        return kRelationshipNamespaces;
    for (const QString& known : {info.WorkbookPart(), info.SharedStringsPart(), info.StylesPart()})
        if (!known.isEmpty() && part.compare(known, Qt::CaseInsensitive) == 0)
            return kSpreadsheetNamespaces;
    return QStringList();
}

// Why a part that is copied as it is would make the copy unreadable to other programs; empty when it
// is well-formed XML (or no XML at all) whose root element is in one of `namespaces` (any when empty).
QString MarkupFault(const TXlsxPackage& package, const QString& part, const QStringList& namespaces = {})
{
    if (!part.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive) &&
        !part.endsWith(QLatin1String(".rels"), Qt::CaseInsensitive) &&
        !part.endsWith(QLatin1String(".vml"), Qt::CaseInsensitive))
        return QString();
    TXmlWellFormed check;
    QString error;
    bool parsed = true;
    const bool read = package.Stream(
        part,
        [&](const char* data, size_t size) {
            parsed = check.Check(data, size, false);
            return parsed;
        },
        error);
    if (read && parsed && check.Check("", 0, true)) {
        const QString root = QString::fromStdString(check.RootNamespace());
        if (namespaces.isEmpty() || namespaces.contains(root))
            return QString();
        return QCoreApplication::translate("TXlsxCopyWriter",
                                           "the root element of its part %1 is in the namespace \"%2\", "
                                           "not in the one its kind needs")
            .arg(part, root);
    }
    return QCoreApplication::translate("TXlsxCopyWriter", "its part %1 is not well-formed: %2")
        .arg(part, read || !parsed ? check.Fault() : error);
}

// An entry that would land outside the folder it is extracted to: an absolute name or one that climbs
// with "..". No part of a workbook is named so; such an entry is left out of the copy.
bool EscapingEntry(const QString& name)
{
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.startsWith(QLatin1Char('/')) || (path.size() > 1 && path[1] == QLatin1Char(':')))
        return true;
    return path.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

} // namespace

EngineResult TXlsxCopyWriter::Write(const QString& path, const TSheetChanges& changes, const QString& target,
                                    QString& error)
{
    if (SameFile(target, path)) {
        error = WorkbookReasons::OverItself(QFileInfo(path).fileName());
        return EngineResult::Failed;
    }
    TFileCopySink sink(target);
    return Write(path, changes, sink, error);
}

EngineResult TXlsxCopyWriter::Write(const QString& path, const TSheetChanges& changes, TCopySink& sink,
                                    QString& error)
{
    const QString name = QFileInfo(path).fileName();
    TXlsxPackage package;
    if (!package.Open(path, error)) {
        error = WorkbookReasons::Damaged(name);
        return EngineResult::Failed;
    }
    return Write(package, name, changes, sink, error);
}

EngineResult TXlsxCopyWriter::Write(const TXlsxPackage& package, const QString& name,
                                    const TSheetChanges& changes, TCopySink& sink, QString& error,
                                    const TXlsxWorkbookInfo* loaded)
{
    // A package without its content types opens nowhere; its copy would not either.
    if (!package.Has(QStringLiteral("[Content_Types].xml"))) {
        error = QCoreApplication::translate("TXlsxCopyWriter", "%1 is damaged: the package has no %2")
                    .arg(name, QStringLiteral("[Content_Types].xml"));
        return EngineResult::Failed;
    }
    TXlsxWorkbookInfo own;
    bool binary = false;
    if (!loaded && !own.Load(package, error, binary)) {
        if (binary)
            return EngineResult::Declined;
        error = WorkbookReasons::Damaged(name);
        return EngineResult::Failed;
    }
    const TXlsxWorkbookInfo& info = loaded ? *loaded : own;
    const TSheetEntry* entry = info.Worksheet(changes.sheet);
    if (!entry || !package.Has(entry->part)) {
        error = info.WorksheetCount() == 0 ? WorkbookReasons::NoWorksheets(name)
                                           : WorkbookReasons::NoWorksheet(name, changes.sheet);
        return EngineResult::Failed;
    }
    if (!changes.deletedRows.empty()) {
        const QString blocker = DeleteBlocker(package, info, changes.sheet);
        if (!blocker.isEmpty()) {
            error = blocker;
            return EngineResult::Declined;
        }
    }

    // Parts that change besides the sheet: without the calculation chain, the workbook's relationships
    // and the content types no longer name it.
    const bool dropCalcChain = !info.CalcChainPart().isEmpty();
    const QString workbookRels = TXlsxPackage::RelsPartOf(info.WorkbookPart());
    const QString contentTypes = QStringLiteral("[Content_Types].xml");
    QByteArray newRels, newTypes;
    if (dropCalcChain) {
        QByteArray data;
        if (!package.Read(workbookRels, data, error) ||
            (newRels = WithoutCalcChain(data, info.CalcChainPart(), false)).isEmpty()) {
            error = WorkbookReasons::Damaged(name);
            return EngineResult::Failed;
        }
    }
    // The copy's name asks for a kind of workbook (a template or not, with macros or without): its
    // workbook part takes that content type, or the copy is refused when it cannot.
    QByteArray types;
    if (!package.Read(contentTypes, types, error)) {
        error = WorkbookReasons::Damaged(name);
        return EngineResult::Failed;
    }
    const QString type = WorkbookContentType::Of(types, info.WorkbookPart());
    const QString copyType = WorkbookContentType::ForCopy(type, sink.Suffix(), name, error);
    if (copyType.isEmpty() && !type.isEmpty())
        return EngineResult::Failed;
    const bool newContentTypes = dropCalcChain || copyType != type;
    if (dropCalcChain)
        newTypes = WithoutCalcChain(types, info.CalcChainPart(), true);
    if (copyType != type)
        newTypes =
            WorkbookContentType::Retyped(dropCalcChain ? newTypes : types, info.WorkbookPart(), copyType);

    // Two entries of one name (part names ignore case): readers differ in which one they take, and the
    // copy could hold only one.
    QSet<QString> names;
    for (const QString& part : package.PartNames()) {
        const QString key = part.toLower();
        if (names.contains(key)) {
            error = QCoreApplication::translate("TXlsxCopyWriter",
                                                "%1 is damaged: the package holds two entries named %2")
                        .arg(name, part);
            return EngineResult::Failed;
        }
        names.insert(key);
    }
    // Every part copied as it is must be one that other programs can read.
    for (const QString& part : package.PartNames()) {
        if (part.compare(entry->part, Qt::CaseInsensitive) == 0 || EscapingEntry(part) ||
            (dropCalcChain && part.compare(info.CalcChainPart(), Qt::CaseInsensitive) == 0))
            continue;
        const QString fault = MarkupFault(package, part, NamespacesOf(part, info));
        if (!fault.isEmpty()) {
            error = QCoreApplication::translate("TXlsxCopyWriter", "%1 is damaged: %2").arg(name, fault);
            return EngineResult::Failed;
        }
    }

    TCompressedSheet sheet;
    QString reason;
    const EngineResult rewritten =
        RewriteSheet(package, entry->part, changes, sink.SpoolFolder(), sheet, reason);
    if (rewritten != EngineResult::Done) {
        error = rewritten == EngineResult::Declined
                    ? reason
                    : QCoreApplication::translate("TXlsxCopyWriter", "%1 could not be written: %2")
                          .arg(sink.Name(), reason);
        return rewritten;
    }
    // The rewriting keeps the markup around the cells it changes as it is, so the sheet must be one
    // that other programs can read too. The rewrite parsed it so as it went; where that found a fault
    // or could not tell, the part is read again in one piece for the place of the fault.
    const QString sheetFault = sheet.MarkupSound() ? QString() : MarkupFault(package, entry->part);
    if (!sheetFault.isEmpty()) {
        error = QCoreApplication::translate("TXlsxCopyWriter", "%1 is damaged: %2").arg(name, sheetFault);
        return EngineResult::Failed;
    }

    zip_t* out = sink.Open(error);
    if (!out)
        return EngineResult::Failed;
    bool ok = true;
    const zip_int64_t count = zip_get_num_entries(package.Handle(), 0);
    for (zip_int64_t i = 0; i < count && ok; ++i) {
        const char* raw = zip_get_name(package.Handle(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!raw) {
            ok = false;
            break;
        }
        const QString part =
            QString::fromUtf8(zip_get_name(package.Handle(), zip_uint64_t(i), ZIP_FL_ENC_GUESS));
        zip_stat_t st;
        zip_stat_index(package.Handle(), zip_uint64_t(i), 0, &st);
        const auto same = [&part](const QString& other) {
            return part.compare(other, Qt::CaseInsensitive) == 0;
        };
        zip_source_t* src = nullptr;
        if (EscapingEntry(part) || (dropCalcChain && same(info.CalcChainPart()))) {
            continue;
        } else if (same(entry->part)) {
            sheet.SetMtime(st.mtime);
            src = zip_source_function(out, &TCompressedSheet::Callback, &sheet);
        } else if (dropCalcChain && same(workbookRels)) {
            src = zip_source_buffer(out, newRels.constData(), zip_uint64_t(newRels.size()), 0);
        } else if (newContentTypes && same(contentTypes)) {
            src = zip_source_buffer(out, newTypes.constData(), zip_uint64_t(newTypes.size()), 0);
        } else {
            src = zip_source_zip(out, package.Handle(), zip_uint64_t(i), 0, 0, -1);
        }
        if (!src) {
            ok = false;
            break;
        }
        const zip_int64_t added = zip_file_add(out, raw, src, ZIP_FL_ENC_GUESS);
        if (added < 0) {
            zip_source_free(src);
            ok = false;
            break;
        }
        if (st.valid & ZIP_STAT_MTIME)
            zip_file_set_mtime(out, zip_uint64_t(added), st.mtime, 0);
    }
    if (ok)
        return sink.Close(out, error) ? EngineResult::Done : EngineResult::Failed;
    error = QCoreApplication::translate("TXlsxCopyWriter", "%1 could not be written: %2")
                .arg(sink.Name(), QString::fromUtf8(zip_strerror(out)));
    sink.Discard(out);
    return EngineResult::Failed;
}

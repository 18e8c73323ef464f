#include "sheets/TXlsxCopyWriter.h"

#include "sheets/TXlsxPackage.h"
#include "sheets/TXlsxSheetRewriter.h"
#include "sheets/TXlsxWorkbookInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <zip.h>

#include <cstring>
#include <memory>

namespace {

// The rewritten sheet, produced on demand while libzip compresses it.
struct TSheetSource {
    zip_t* source = nullptr;
    zip_uint64_t index = 0;
    const TSheetChanges* changes = nullptr;
    zip_file_t* file = nullptr;
    std::unique_ptr<TXlsxSheetRewriter> rewriter;
    QByteArray output;
    qsizetype taken = 0;
    bool inputDone = false;
    std::vector<char> buffer = std::vector<char>(1 << 18);
    zip_error_t error;
    bool declined = false;
    QString reason;
    time_t mtime = 0;

    TSheetSource() { zip_error_init(&error); }
    ~TSheetSource()
    {
        if (file)
            zip_fclose(file);
        zip_error_fini(&error);
    }

    zip_int64_t Read(void* data, zip_uint64_t length)
    {
        while (qsizetype(output.size()) - taken < qsizetype(length) && !inputDone) {
            if (taken > 0) {  // keep the buffer small: drop what libzip has already taken
                output.remove(0, taken);
                taken = 0;
            }
            const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
            bool fed = true;
            if (got < 0) {
                reason = QString::fromUtf8(zip_file_strerror(file));
                zip_error_set(&error, ZIP_ER_READ, 0);
                return -1;
            }
            if (got == 0) {
                inputDone = true;
                fed = rewriter->Feed("", 0, true);
            } else {
                fed = rewriter->Feed(buffer.data(), size_t(got), false);
            }
            if (!fed) {
                declined = rewriter->Declined();
                reason = rewriter->Reason();
                zip_error_set(&error, ZIP_ER_INTERNAL, 0);
                return -1;
            }
        }
        const qsizetype available = output.size() - taken;
        const qsizetype n = std::min<qsizetype>(available, qsizetype(length));
        std::memcpy(data, output.constData() + taken, size_t(n));
        taken += n;
        return n;
    }

    static zip_int64_t Callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* me = static_cast<TSheetSource*>(self);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            me->file = zip_fopen_index(me->source, me->index, 0);
            if (!me->file) {
                zip_error_set(&me->error, ZIP_ER_OPEN, 0);
                return -1;
            }
            me->output.clear();
            me->output.reserve(4 << 20);
            me->taken = 0;
            me->inputDone = false;
            me->rewriter = std::make_unique<TXlsxSheetRewriter>(*me->changes, me->output);
            return 0;
        case ZIP_SOURCE_READ:
            return me->Read(data, length);
        case ZIP_SOURCE_CLOSE:
            if (me->file)
                zip_fclose(me->file);
            me->file = nullptr;
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->mtime = me->mtime;
            st->valid |= ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&me->error, data, length);
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&me->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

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
            return QStringLiteral("the sheet has parts tied to its rows (%1)").arg(rel.type.section('/', -1));
    QString quoted = entry->name;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    for (const TDefinedName& name : info.definedNames)
        if (name.localSheet == position || name.formula.contains(entry->name + QLatin1Char('!')) ||
            name.formula.contains(QLatin1Char('\'') + quoted + QStringLiteral("'!")))
            return QStringLiteral("defined names or print areas refer to the sheet");
    for (const QString& part : package.PartNames())
        if (part.startsWith(QLatin1String("xl/charts/"), Qt::CaseInsensitive) ||
            part.startsWith(QLatin1String("xl/pivot"), Qt::CaseInsensitive))
            return QStringLiteral("the workbook has charts or pivot tables");
    for (const TSheetEntry& other : info.sheets)
        if (other.part != entry->part && !other.part.isEmpty() && package.Has(other.part) &&
            ContainsFormula(package, other.part))
            return QStringLiteral("formulas in other sheets may refer to the sheet");
    return QString();
}

// The part without the element that names the calculation chain.
QByteArray WithoutCalcChain(const QByteArray& xml, const QString& calcChainPart, bool contentTypes)
{
    QString text = QString::fromUtf8(xml);
    const QString file = QRegularExpression::escape(calcChainPart.section('/', -1));
    const QString pattern = contentTypes
                                ? QStringLiteral("<(\\w+:)?Override\\b[^>]*PartName=\"[^\"]*/%1\"[^>]*/>").arg(file)
                                : QStringLiteral("<(\\w+:)?Relationship\\b[^>]*Type=\"[^\"]*/calcChain\"[^>]*/>");
    text.remove(QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption));
    return text.toUtf8();
}

}  // namespace

EngineResult TXlsxCopyWriter::Write(const QString& path, const TSheetChanges& changes, const QString& target,
                                    QString& error)
{
    const QString name = QFileInfo(path).fileName();
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(path).absoluteFilePath() ||
        (QFileInfo::exists(target) && QFileInfo(target).canonicalFilePath() == QFileInfo(path).canonicalFilePath())) {
        error = QStringLiteral("%1 cannot be saved over itself; choose another file name").arg(name);
        return EngineResult::Failed;
    }
    TXlsxPackage package;
    if (!package.Open(path, error)) {
        error = QStringLiteral("%1 is damaged or not a workbook").arg(name);
        return EngineResult::Failed;
    }
    TXlsxWorkbookInfo info;
    bool binary = false;
    if (!info.Load(package, error, binary)) {
        if (binary)
            return EngineResult::Declined;
        error = QStringLiteral("%1 is damaged or not a workbook").arg(name);
        return EngineResult::Failed;
    }
    const TSheetEntry* entry = info.Worksheet(changes.sheet);
    if (!entry || !package.Has(entry->part)) {
        error = info.WorksheetCount() == 0 ? QStringLiteral("%1 has no worksheets").arg(name)
                                           : QStringLiteral("%1 has no worksheet %2").arg(name).arg(changes.sheet);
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
    const bool dropCalcChain = !info.calcChainPart.isEmpty();
    const QString workbookRels = TXlsxPackage::RelsPartOf(info.workbookPart);
    const QString contentTypes = QStringLiteral("[Content_Types].xml");
    QByteArray newRels, newTypes;
    if (dropCalcChain) {
        QByteArray data;
        if (!package.Read(workbookRels, data, error) || (newRels = WithoutCalcChain(data, info.calcChainPart, false)).isEmpty()) {
            error = QStringLiteral("%1 is damaged or not a workbook").arg(name);
            return EngineResult::Failed;
        }
        if (!package.Read(contentTypes, data, error)) {
            error = QStringLiteral("%1 is damaged or not a workbook").arg(name);
            return EngineResult::Failed;
        }
        newTypes = WithoutCalcChain(data, info.calcChainPart, true);
    }

    int code = 0;
    zip_t* out = zip_open(QFile::encodeName(target).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!out) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        error = QStringLiteral("%1 cannot be written: %2").arg(target, QString::fromUtf8(zip_error_strerror(&ze)));
        zip_error_fini(&ze);
        return EngineResult::Failed;
    }
    TSheetSource sheetSource;
    sheetSource.source = package.Handle();
    sheetSource.changes = &changes;
    bool ok = true;
    const zip_int64_t count = zip_get_num_entries(package.Handle(), 0);
    for (zip_int64_t i = 0; i < count && ok; ++i) {
        const char* raw = zip_get_name(package.Handle(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!raw) {
            ok = false;
            break;
        }
        const QString part = QString::fromUtf8(zip_get_name(package.Handle(), zip_uint64_t(i), ZIP_FL_ENC_GUESS));
        zip_stat_t st;
        zip_stat_index(package.Handle(), zip_uint64_t(i), 0, &st);
        const auto same = [&part](const QString& other) { return part.compare(other, Qt::CaseInsensitive) == 0; };
        zip_source_t* src = nullptr;
        bool isSheet = false;
        if (dropCalcChain && same(info.calcChainPart)) {
            continue;
        } else if (same(entry->part)) {
            sheetSource.index = zip_uint64_t(i);
            sheetSource.mtime = st.mtime;
            src = zip_source_function(out, &TSheetSource::Callback, &sheetSource);
            isSheet = true;
        } else if (dropCalcChain && same(workbookRels)) {
            src = zip_source_buffer(out, newRels.constData(), zip_uint64_t(newRels.size()), 0);
        } else if (dropCalcChain && same(contentTypes)) {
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
        // The rewritten sheet is the one big part: a fast deflate level keeps the export quick.
        if (isSheet)
            zip_set_file_compression(out, zip_uint64_t(added), ZIP_CM_DEFLATE, 1);
    }
    if (ok && zip_close(out) == 0)
        return EngineResult::Done;
    const QString libError = QString::fromUtf8(zip_strerror(out));
    zip_discard(out);
    if (sheetSource.declined) {
        error = sheetSource.reason;
        return EngineResult::Declined;
    }
    error = QStringLiteral("%1 could not be written: %2")
                .arg(QFileInfo(target).fileName(), sheetSource.reason.isEmpty() ? libError : sheetSource.reason);
    return EngineResult::Failed;
}

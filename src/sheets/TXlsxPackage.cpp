/*
 * Opens an .xlsx ZIP container, from a file path or from bytes held in memory, and hands out its
 * parts by name. Locate turns a part name into a ZIP entry index, and SizeOf, Read and Stream all
 * start from it. Read collects a whole part by streaming it into one byte array. Stream passes a
 * large deflated, unencrypted part to TPartInflater, and otherwise reads the entry in pieces and
 * counts them against the declared size. Relationships reads a part's .rels part and scans its
 * Relationship elements, resolving each internal target against the part that holds it.
 */
#include "sheets/TXlsxPackage.h"

#include "sheets/TPartInflater.h"
#include "base/TXmlScanner.h"

#include <algorithm>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <zip.h>

namespace {

// No part of a workbook this program can read comes near this: anything larger is a ZIP bomb.
constexpr qint64 kMaxPartBytes = qint64(4) << 30;

} // namespace

bool TRelationship::TypeIs(const char* kind) const
{
    // For kind "worksheet" the suffix is "/worksheet", which matches any type URI whose last path
    // segment is exactly that word.
    const QString suffix = QLatin1Char('/') + QLatin1String(kind);
    return type.endsWith(suffix);
}

TXlsxPackage::~TXlsxPackage()
{
    // The archive was opened read-only, so discarding rather than closing loses nothing.
    if (archive_)
        zip_discard(archive_);
}

bool TXlsxPackage::Open(const QString& path, QString& error)
{
    int code = 0;
    // encodeName gives the path in the local file-system encoding that libzip expects.
    archive_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!archive_) {
        // zip_open reports failure only as a numeric code, which is turned into a message through
        // a zip_error_t.
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        error = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return false;
    }
    return true;
}

bool TXlsxPackage::Open(const QByteArray& bytes, QString& error)
{
    // The buffer source reads bytes_ in place (freep 0: libzip neither copies nor frees it), so
    // this member must live as long as the archive.
    bytes_ = bytes;
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* source = zip_source_buffer_create(bytes_.constData(), zip_uint64_t(bytes_.size()), 0, &ze);
    archive_ = source ? zip_open_from_source(source, ZIP_RDONLY, &ze) : nullptr;
    if (!archive_) {
        // zip_open_from_source takes the source only when it succeeds; on failure the source is
        // still ours to free.
        if (source)
            zip_source_free(source);
        error = QString::fromUtf8(zip_error_strerror(&ze));
    }
    zip_error_fini(&ze);
    return archive_ != nullptr;
}

// Returns -1 when nothing is open or no entry has the name.
qint64 TXlsxPackage::Locate(const QString& part) const
{
    if (!archive_)
        return -1;
    const QByteArray name = part.toUtf8();
    zip_int64_t index = zip_name_locate(archive_, name.constData(), ZIP_FL_ENC_GUESS);
    if (index < 0)
        index = zip_name_locate(archive_, name.constData(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
    return index;
}

qint64 TXlsxPackage::SizeOf(const QString& part) const
{
    // -1 covers an absent part, a failed stat and an entry that records no size.
    const qint64 index = Locate(part);
    zip_stat_t st;
    if (index < 0 || zip_stat_index(archive_, zip_uint64_t(index), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE))
        return -1;
    return qint64(st.size);
}

bool TXlsxPackage::Read(const QString& part, QByteArray& data, QString& error) const
{
    data.clear();
    // The sink always answers true, so the whole part is read; on failure `data` keeps whatever
    // pieces arrived before the error.
    return Stream(
        part,
        [&data](const char* piece, size_t size) {
            data.append(piece, qsizetype(size));
            return true;
        },
        error);
}

bool TXlsxPackage::Stream(const QString& part, const std::function<bool(const char*, size_t)>& sink,
                          QString& error) const
{
    const qint64 index = Locate(part);
    if (index < 0) {
        error = QCoreApplication::translate("TXlsxPackage", "part %1 is missing").arg(part);
        return false;
    }
    // The 4 GiB cap is checked before anything is inflated; a part with no recorded size (-1)
    // passes here and is bounded by the read loop instead.
    if (SizeOf(part) > kMaxPartBytes) {
        error = QCoreApplication::translate(
                    "TXlsxPackage", "part %1 would inflate to %2 MB, more than a workbook part can hold")
                    .arg(part)
                    .arg(SizeOf(part) >> 20);
        return false;
    }
    // A big deflated part (a worksheet) is inflated on a second thread while the sink works.
    constexpr zip_uint64_t kInflateAside = 1 << 20;
    const zip_uint64_t want =
        ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    zip_stat_t st;
    const bool known = zip_stat_index(archive_, zip_uint64_t(index), 0, &st) == 0;
    // Size, CRC, method and encryption must all be recorded, because the inflater is handed the
    // expected size and CRC of the raw compressed bytes. Example: a deflated 3 MB worksheet goes
    // this way, while a 200 KB one, or any stored entry, is read below.
    if (known && (st.valid & want) == want && st.comp_method == ZIP_CM_DEFLATE &&
        st.encryption_method == ZIP_EM_NONE && st.size >= kInflateAside) {
        zip_file_t* raw = zip_fopen_index(archive_, zip_uint64_t(index), ZIP_FL_COMPRESSED);
        if (!raw) {
            error = QString::fromUtf8(zip_strerror(archive_));
            return false;
        }
        const bool ok = TPartInflater::Run(raw, st.size, st.crc, sink, error);
        zip_fclose(raw);
        return ok;
    }
    zip_file_t* file = zip_fopen_index(archive_, zip_uint64_t(index), 0);
    if (!file) {
        error = QString::fromUtf8(zip_strerror(archive_));
        return false;
    }
    // Most parts are a few kilobytes: a buffer sized to the part spares clearing a large one for each.
    // The stated size may lie, so it only chooses the piece, never bounds what is read.
    constexpr size_t kPiece = 1 << 18, kSmallestPiece = 1 << 12;
    // Examples: a 2,000-byte part reads into a 4,096-byte buffer (2,001 raised to the floor), a
    // 100,000-byte part into 100,001 bytes, and a 10 MB part into 262,144-byte pieces.
    const size_t piece = known && (st.valid & ZIP_STAT_SIZE)
                             ? size_t(std::clamp<zip_uint64_t>(st.size + 1, kSmallestPiece, kPiece))
                             : kPiece;
    std::vector<char> buffer(piece);
    // What is read is counted against the size the part declares (or the cap when it declares none),
    // whatever the entry's header says.
    const quint64 allowed = known && (st.valid & ZIP_STAT_SIZE) ? std::min<quint64>(st.size, kMaxPartBytes)
                                                                : quint64(kMaxPartBytes);
    quint64 total = 0;
    bool ok = true;
    for (;;) {
        const zip_int64_t got = zip_fread(file, buffer.data(), piece);
        if (got < 0) {
            error = QString::fromUtf8(zip_file_strerror(file));
            ok = false;
            break;
        }
        if (got == 0)
            break;
        total += quint64(got);
        // Example: an entry that declares 2,000 bytes but yields 3,000 fails on its first read,
        // before the sink sees any byte past the limit.
        if (total > allowed) {
            error =
                QCoreApplication::translate("TXlsxPackage", "part %1 inflates past the %2 bytes it declares")
                    .arg(part)
                    .arg(allowed);
            ok = false;
            break;
        }
        // A sink that answers false ends the read early, and `ok` stays true, so an early stop
        // counts as success.
        if (!sink(buffer.data(), size_t(got)))
            break;
    }
    zip_fclose(file);
    return ok;
}

std::vector<QString> TXlsxPackage::PartNames() const
{
    std::vector<QString> names;
    const zip_int64_t count = archive_ ? zip_get_num_entries(archive_, 0) : 0;
    // Entries whose name cannot be read are skipped, so a position in the list need not equal the
    // entry's index.
    for (zip_int64_t i = 0; i < count; ++i)
        if (const char* name = zip_get_name(archive_, zip_uint64_t(i), ZIP_FL_ENC_GUESS))
            names.push_back(QString::fromUtf8(name));
    return names;
}

QString TXlsxPackage::RelsPartOf(const QString& part)
{
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : part.left(slash + 1);
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; with no slash, slash is -1, the folder
    // is empty, and "a.xml" gives "_rels/a.xml.rels".
    return folder + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

QString TXlsxPackage::ResolveTarget(const QString& sourcePart, const QString& target)
{
    QString raw = target;
    raw.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList segments;
    // A leading '/' makes the target absolute from the package root. Otherwise it starts from the
    // source part's folder, e.g. "xl/worksheets/sheet1.xml" gives segments "xl" and "worksheets".
    if (!raw.startsWith(QLatin1Char('/'))) {
        const qsizetype slash = sourcePart.lastIndexOf(QLatin1Char('/'));
        if (slash >= 0)
            segments = sourcePart.left(slash).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    }
    for (const QString& segment : raw.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // ".." drops one folder but never climbs above the root: "../drawings/drawing1.xml" from
        // the sheet above gives "xl/drawings/drawing1.xml".
        if (segment == QLatin1String(".."))
            segments.isEmpty() ? void() : segments.removeLast();
        else if (segment != QLatin1String("."))
            segments.append(segment);
    }
    return segments.join(QLatin1Char('/'));
}

namespace {

class TRelsScanner : public TXmlScanner {
public:
    TRelsScanner(const QString& source, std::vector<TRelationship>& out) : source_(source), list_(out) {}

protected:
    // Collects one TRelationship for each Relationship element, wherever it stands in the
    // document.
    void OnStart(const char* name, const char** attrs) override
    {
        if (!Is(name, "Relationship"))
            return;
        TRelationship rel;
        rel.id = QString::fromUtf8(Attr(attrs, "Id"));
        rel.type = QString::fromUtf8(Attr(attrs, "Type"));
        const char* mode = Attr(attrs, "TargetMode");
        rel.external = mode && std::strcmp(mode, "External") == 0;
        const QString target = QString::fromUtf8(Attr(attrs, "Target"));
        // An external target is not a part name, so it is kept exactly as written.
        rel.target = rel.external ? target : TXlsxPackage::ResolveTarget(source_, target);
        list_.push_back(rel);
    }
    void OnEnd(const char*) override {}

private:
    QString source_;
    std::vector<TRelationship>& list_;
};

} // namespace

std::vector<TRelationship> TXlsxPackage::Relationships(const QString& part) const
{
    std::vector<TRelationship> list;
    QByteArray data;
    QString error;
    const QString rels = RelsPartOf(part);
    // A missing .rels part and a failed read both give an empty list; the error text is dropped,
    // so callers cannot tell the two apart.
    if (!Has(rels) || !Read(rels, data, error))
        return list;
    TRelsScanner scanner(part, list);
    // The whole .rels part is fed in one call marked last; the scanner's result is ignored, and
    // the relationships found before any parse error are still returned.
    scanner.Feed(data.constData(), size_t(data.size()), true);
    return list;
}

/*
 * Verifies and unpacks signed ZIP packages using libzip, nettle and Qt. OpenArchive reads the two
 * list entries, and CheckList verifies the Ed25519 signature and parses the file lines. Extract
 * then walks every entry through ReadEntries, ReadContent and PrepareParent, and asks an accept
 * callback to compare each file's SHA-256 against the list. It stages every write under a
 * temporary name and renames them all only at the end. MoveInto later puts the staging folder in
 * place through Exchange and CarryOver. The free ExtractZip functions reuse Extract without any
 * list check.
 */
#include "net/TTrustedPackage.h"

#include "base/BuiltinSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <nettle/eddsa.h>
#include <nettle/sha2.h>
#include <zip.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace {

// Packages are a few megabytes; anything far larger is a damaged or hostile archive.
constexpr qint64 kMaxTotalBytes = qint64(1) << 30;
// Checked against libzip's entry count before any entry is read, so the listing loop and the entry
// list stay bounded.
constexpr zip_int64_t kMaxEntries = 100000;
// ReadSmallEntry treats a list entry whose stated size exceeds this as missing, which refuses the
// package.
constexpr qint64 kMaxListSize = 8 * 1024 * 1024; // far above any real package's list
// Bounds both the signature entry inside an archive and the signature text given to
// VerifyDocument.
constexpr qint64 kMaxSignatureSize = 4096;
// CheckList requires the first line to equal this exactly, so a trailing carriage return fails.
constexpr const char* kListHeader = "vorka-files 1";

// zip_discard closes the archive without writing anything back, which suits archives opened
// read-only.
struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// ReadEntries decides the kind from the stored name and Unix mode; an entry with neither a folder
// mark nor a link mode stays File.
enum class TKind { Folder, File, Link };

struct TEntry {
    // The entry's position in the archive, used by ReadContent to open it again.
    zip_uint64_t index = 0;
    QString path; // below the folder
    TKind kind = TKind::File;
    // Only the 0777 bits of the stored Unix mode, or zero when the archive was not made on Unix;
    // StageFile turns zero into 0644.
    mode_t mode = 0;
    // Uncompressed size from zip_stat, or 0 when libzip gives none; ReadContent demands exactly
    // this many bytes.
    qint64 size = 0;
};

// Asked for every file and link before it is written, with the exact bytes that will be written (a
// link's bytes are its target); an empty answer lets it through, any other text refuses the archive.
using TAccept = std::function<QString(const QString& path, const QByteArray& content)>;

// A written file or link waiting under its temporary name.
struct TStaged {
    // A unique name in the target's own folder, so the final rename stays within one file system.
    QString temporary;
    QString target;
};

// Only whole parts equal to ".." count, so "a/..b" passes and "a/../b" does not; backslashes must
// already be turned into slashes.
bool HasParentPart(const QString& path)
{
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return true;
    }
    return false;
}

QString ZipError(zip_t* archive)
{
    return QString::fromUtf8(zip_strerror(archive));
}

// Builds the full listing before anything is written, so a bad name or an oversize total refuses
// the archive while nothing is on disk. Each name goes through SafeEntryPath, and sizes are summed
// as they are read: two entries of 600 MiB reach 1200 MiB and fail the 1 GiB limit.
bool ReadEntries(zip_t* archive, QList<TEntry>* entries, QString* error)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || count > kMaxEntries) {
        *error = QStringLiteral("压缩包的条目数不对");
        return false;
    }
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        zip_stat_t stat;
        if (!raw || zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0) {
            *error = QStringLiteral("压缩包损坏：") + ZipError(archive);
            return false;
        }
        const QString stored = QString::fromUtf8(raw);
        TEntry entry;
        entry.index = zip_uint64_t(i);
        entry.path = TTrustedPackage::SafeEntryPath(stored);
        if (entry.path.isEmpty()) {
            *error = QStringLiteral("压缩包含有指向目标文件夹以外的条目：") + stored;
            return false;
        }
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive, zip_uint64_t(i), 0, &system, &attributes);
        // For ZIP_OPSYS_UNIX the upper 16 bits hold st_mode; for example attributes 0x81A40000
        // shifted give 0100644, a regular file with rw-r--r--.
        const mode_t stored_mode = system == ZIP_OPSYS_UNIX ? mode_t(attributes >> 16) : 0;
        // A trailing slash marks a folder even when no Unix attributes are stored.
        if (stored.endsWith(QLatin1Char('/')) || S_ISDIR(stored_mode))
            entry.kind = TKind::Folder;
        else if (S_ISLNK(stored_mode))
            entry.kind = TKind::Link;
        // Masking with 0777 drops the set-uid, set-gid and sticky bits as well as the file type.
        entry.mode = stored_mode & 0777;
        entry.size = (stat.valid & ZIP_STAT_SIZE) ? qint64(stat.size) : 0;
        total += entry.size;
        // Checked after each entry, so the limit trips at the first entry that crosses it.
        if (entry.size < 0 || total > kMaxTotalBytes) {
            *error = QStringLiteral("压缩包解开后过大");
            return false;
        }
        entries->append(entry);
    }
    return true;
}

// Reads exactly entry.size bytes, and treats a short read or any byte beyond the stored size as
// corruption. A size lie in the listing therefore cannot grow the output past what ReadEntries
// totalled.
bool ReadContent(zip_t* archive, const TEntry& entry, QByteArray* content, QString* error)
{
    zip_file_t* file = zip_fopen_index(archive, entry.index, 0);
    if (!file) {
        *error = QStringLiteral("无法读取压缩包条目 %1：%2").arg(entry.path, ZipError(archive));
        return false;
    }
    content->resize(entry.size);
    // A zero-size entry skips this read; the one-byte probe below still proves that it is empty.
    const zip_int64_t got = entry.size ? zip_fread(file, content->data(), zip_uint64_t(entry.size)) : 0;
    // One more byte must not come: the stored size is all there is.
    char extra;
    const zip_int64_t more = zip_fread(file, &extra, 1);
    // Closed before the result is judged, so the handle is released on every path.
    zip_fclose(file);
    if (got != entry.size || more != 0) {
        *error = QStringLiteral("压缩包条目 %1 已损坏").arg(entry.path);
        return false;
    }
    return true;
}

// The folder that will hold `path`, made when missing and checked to lie inside `root` (a link already
// in the folder must not carry the file elsewhere).
bool PrepareParent(const QString& root, const QString& path, QString* parent, QString* error)
{
    *parent = QFileInfo(root + QLatin1Char('/') + path).absolutePath();
    // mkpath also succeeds when the folder exists, so many entries can share one folder.
    if (!QDir().mkpath(*parent)) {
        *error = QStringLiteral("无法创建文件夹：") + *parent;
        return false;
    }
    // canonicalFilePath resolves links, so a folder reached through a link shows its real place;
    // root must itself be canonical for the prefix test.
    const QString real = QFileInfo(*parent).canonicalFilePath();
    // The added slash keeps a sibling such as "root-other" from passing as inside "root".
    if (real != root && !real.startsWith(root + QLatin1Char('/'))) {
        *error = QStringLiteral("文件夹 %1 指向目标文件夹以外").arg(*parent);
        return false;
    }
    return true;
}

// Writes content into a fresh mkstemp file in the target's folder, sets its mode and syncs it;
// Extract renames it over the target later. staged is filled as soon as the file exists, even when
// a later step fails, so the partial file can still be removed.
bool StageFile(const QString& parent, const QString& target, const QByteArray& content, mode_t mode,
               TStaged* staged, QString* error)
{
    // mkstemp replaces the six X characters in place with a unique suffix, which is why the
    // pattern is a mutable byte array.
    QByteArray pattern = QFile::encodeName(parent + QStringLiteral("/.unzip-XXXXXX"));
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        *error = QStringLiteral("无法在 %1 中写文件").arg(parent);
        return false;
    }
    staged->temporary = QFile::decodeName(pattern);
    staged->target = target;
    qint64 written = 0;
    // write may take fewer bytes than asked, so the loop continues from where it stopped; a zero
    // or negative return ends it with written short.
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written, size_t(content.size() - written));
        if (n <= 0)
            break;
        written += n;
    }
    // On disk before a rename can make it a program's file.
    const bool synced =
        written == content.size() && ::fchmod(fd, mode ? mode : 0644) == 0 && ::fsync(fd) == 0;
    // close runs even when writing failed, so the descriptor is released either way.
    if (::close(fd) != 0 || !synced) {
        *error = QStringLiteral("写入 %1 失败（磁盘已满？）").arg(target);
        return false;
    }
    return true;
}

// symlink never overwrites an existing name, so each attempt either claims a name or fails with
// EEXIST and tries the next suffix. Process 4321 tries ".unzip-link-4321-0", then "-1", and so on.
// Any other error stops the loop at once.
bool StageLink(const QString& parent, const QString& target, const QByteArray& linkTarget, TStaged* staged,
               QString* error)
{
    // A name that is free now; the link itself is made under it at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString temporary =
            parent + QStringLiteral("/.unzip-link-%1-%2").arg(::getpid()).arg(qint64(attempt));
        if (::symlink(linkTarget.constData(), QFile::encodeName(temporary).constData()) == 0) {
            staged->temporary = temporary;
            staged->target = target;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    *error = QStringLiteral("无法创建链接：") + target;
    return false;
}

// Refuses empty, absolute, backslashed and ".."-bearing targets, so "lib/x.so" passes while "../x"
// and "/etc" fail. NUL is tested on the raw bytes because symlink would stop reading the target at
// the first NUL.
bool LinkTargetIsSafe(const QByteArray& linkTarget)
{
    const QString text = QString::fromUtf8(linkTarget);
    if (text.isEmpty() || text.startsWith(QLatin1Char('/')) || text.contains(QLatin1Char('\\')) ||
        linkTarget.contains('\0'))
        return false;
    return !HasParentPart(text);
}

// `writeOnly` not empty: every entry is read and shown to `accept`, but only these are written.
TZipResult Extract(zip_t* archive, const QString& folder, const QStringList& leaveOut,
                   const TAccept& accept = nullptr, const QStringList& writeOnly = {})
{
    TZipResult result;
    QList<TEntry> entries;
    if (!ReadEntries(archive, &entries, &result.sError))
        return result;
    if (!QDir().mkpath(folder)) {
        result.sError = QStringLiteral("无法创建文件夹：") + folder;
        return result;
    }
    // The canonical root is both what PrepareParent compares against and the base every target is
    // built from.
    const QString root = QFileInfo(folder).canonicalFilePath();

    QList<TStaged> staged;
    // Removes only the temporaries, because targets are untouched until the rename pass; files
    // already in the folder stay as they were.
    auto discard = [&staged] {
        for (const TStaged& item : staged)
            QFile::remove(item.temporary);
    };
    for (const TEntry& entry : entries) {
        // Matched against the plain path, so a left-out entry is neither read, shown to accept nor
        // written.
        if (leaveOut.contains(entry.path))
            continue;
        QString parent;
        if (entry.kind == TKind::Folder) {
            // Appending "/." makes PrepareParent create and check the folder itself rather than
            // its parent.
            if (!PrepareParent(root, entry.path + QStringLiteral("/."), &parent, &result.sError)) {
                discard();
                return result;
            }
            continue;
        }
        QByteArray content;
        // The content is read before accept runs and before writing, so the bytes that are checked
        // are the very buffer that gets written.
        if (!ReadContent(archive, entry, &content, &result.sError) ||
            !PrepareParent(root, entry.path, &parent, &result.sError)) {
            discard();
            return result;
        }
        if (accept) {
            result.sError = accept(entry.path, content);
            if (!result.sError.isEmpty()) {
                discard();
                return result;
            }
        }
        // Entries outside writeOnly have still been read and accepted, so the whole archive is
        // checked even when only a few files are written.
        if (!writeOnly.isEmpty() && !writeOnly.contains(entry.path))
            continue;
        const QString target = root + QLatin1Char('/') + entry.path;
        TStaged item;
        bool made = false;
        if (entry.kind == TKind::Link) {
            // For a link, the entry's content is its target text.
            if (!LinkTargetIsSafe(content)) {
                result.sError = QStringLiteral("压缩包中的链接 %1 指向目标文件夹以外").arg(entry.path);
                discard();
                return result;
            }
            made = StageLink(parent, target, content, &item, &result.sError);
        } else {
            made = StageFile(parent, target, content, entry.mode, &item, &result.sError);
        }
        // A failed StageFile may still have created a temporary file; recording it lets discard
        // remove it.
        if (!item.temporary.isEmpty())
            staged.append(item);
        if (!made) {
            discard();
            return result;
        }
        result.SLFiles.append(entry.path);
    }
    // Renames run only after every entry is staged. Each rename replaces its target, including a
    // link already lying there, without following it.
    for (qsizetype i = 0; i < staged.size(); ++i) {
        const TStaged& item = staged[i];
        if (::rename(QFile::encodeName(item.temporary).constData(),
                     QFile::encodeName(item.target).constData()) != 0) {
            result.sError = QStringLiteral("无法写入 %1").arg(item.target);
            // Temporaries from index i onward are removed; those renamed before i are already in
            // place and stay.
            for (qsizetype rest = i; rest < staged.size(); ++rest)
                QFile::remove(staged[rest].temporary);
            return result;
        }
    }
    result.bOk = true;
    return result;
}

} // namespace

// Refuses absolute names, NUL and drive letters before normalising. It then turns backslashes into
// slashes, refuses any ".." part and drops empty and "." parts. For example "a\.\b.txt" becomes
// "a/b.txt", while "./" yields an empty string, which callers treat as refusal.
QString TTrustedPackage::SafeEntryPath(const QString& stored)
{
    QString path = stored;
    if (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')) || path.contains(QChar(0)))
        return {};
    // "C:..." names a drive on the system that made the archive.
    if (path.size() >= 2 && path[1] == QLatin1Char(':'))
        return {};
    // Archives made on Windows may separate folders with "\"; a ".." behind one is as dangerous.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (HasParentPart(path))
        return {};
    QStringList parts;
    // SkipEmptyParts removes doubled and trailing slashes, so a folder entry "docs/" becomes
    // "docs".
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part != QLatin1String("."))
            parts.append(part);
    }
    return parts.join(QLatin1Char('/'));
}

namespace {

ZipPtr OpenFile(const QString& archive)
{
    // An empty download is no package, though libzip reads it as an archive without entries.
    if (QFileInfo(archive).size() == 0)
        return nullptr;
    int code = 0;
    // ZIP_CHECKCONS asks libzip to check the archive's consistency when opening it; the error code
    // is dropped, and callers see only null.
    return ZipPtr(zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
}

// The archive reads the bytes in place: they must outlive it.
ZipPtr OpenBuffer(const QByteArray& archive)
{
    if (archive.isEmpty())
        return nullptr;
    zip_error_t error;
    zip_error_init(&error);
    // A freep of 0 means libzip does not own the bytes, so the QByteArray must stay alive while
    // the archive is open.
    zip_source_t* source =
        zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &error);
    zip_t* opened = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    zip_error_fini(&error);
    // After a successful open the archive owns the source, so it is freed here only when opening
    // failed.
    if (!opened && source)
        zip_source_free(source);
    return ZipPtr(opened);
}

TZipResult NotAnArchive(const QString& what)
{
    TZipResult result;
    result.sError = QStringLiteral("不是有效的压缩包") + what;
    return result;
}

// Finds the entry by exact name and refuses it when it is missing, sizeless or over the limit, all
// before reading, so an oversized entry is never loaded. Read errors are dropped, and the caller
// reports a generic message.
bool ReadSmallEntry(zip_t* archive, const char* name, qint64 limit, QByteArray* out)
{
    const zip_int64_t index = zip_name_locate(archive, name, 0);
    zip_stat_t stat;
    if (index < 0 || zip_stat_index(archive, zip_uint64_t(index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE) || qint64(stat.size) > limit)
        return false;
    TEntry entry;
    entry.index = zip_uint64_t(index);
    entry.size = qint64(stat.size);
    QString ignored;
    return ReadContent(archive, entry, out, &ignored);
}

// An empty argument falls back to the built-in vendor key. Anything that does not decode to
// exactly ED25519_KEY_SIZE bytes gives an empty key, which callers treat as no key.
QByteArray PublicKeyFromHex(const QString& publicKeyHex)
{
    const QString hex =
        publicKeyHex.isEmpty() ? BuiltinSettings::Value(Builtin::VendorPublicKey) : publicKeyHex;
    const QByteArray key = QByteArray::fromHex(hex.trimmed().toLatin1());
    return key.size() == ED25519_KEY_SIZE ? key : QByteArray();
}

// Only lower-case digits pass, so CheckList rejects upper-case hashes; VerifyDocument lowers its
// text first to accept either case.
bool IsLowerHex(const QByteArray& text, qsizetype length)
{
    if (text.size() != length)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// The list's "file" lines as name → hash; the list has been checked by CheckList.
QHash<QString, QByteArray> ListedHashes(const QByteArray& list)
{
    QHash<QString, QByteArray> hashes;
    for (const QByteArray& line : list.split('\n')) {
        if (line.startsWith("file "))
            hashes.insert(QString::fromUtf8(line.mid(70)), line.mid(5, 64));
    }
    return hashes;
}

// Moves what `from` holds and `into` lacks over into `into`, folder by folder; links are moved as they
// are, never followed.
bool CarryOver(const QString& from, const QString& into)
{
    // A failed move does not stop the walk; ok ends false, and everything else is still carried
    // over.
    bool ok = true;
    const QDir source(from);
    for (const QFileInfo& item :
         source.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = into + QLatin1Char('/') + item.fileName();
        const QFileInfo there(target);
        // isSymLink is tested too, so a dangling link in `into` does not count as a free name.
        if (!there.exists() && !there.isSymLink()) {
            ok = ::rename(QFile::encodeName(item.filePath()).constData(),
                          QFile::encodeName(target).constData()) == 0 &&
                 ok;
        } else if (item.isDir() && !item.isSymLink() && there.isDir() && !there.isSymLink()) {
            ok = CarryOver(item.filePath(), target) && ok;
        }
    }
    return ok;
}

// Swaps two folders in one rename; where the file system cannot, the old one steps aside first (the
// staging path then holds it, as after a swap).
bool Exchange(const QByteArray& staged, const QByteArray& target)
{
    // RENAME_EXCHANGE swaps both names in one step. The fallback below uses three renames, so for
    // a short moment the target is missing.
    if (::renameat2(AT_FDCWD, staged.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0)
        return true;
    const QByteArray aside = staged + ".old";
    // Fallback: the target moves to staged + ".old", then staged takes the target's name, then the
    // old folder takes the staging name. This matches the layout after a swap, and the first move
    // is undone if the second fails.
    if (::rename(target.constData(), aside.constData()) != 0)
        return false;
    if (::rename(staged.constData(), target.constData()) != 0) {
        ::rename(aside.constData(), target.constData());
        return false;
    }
    return ::rename(aside.constData(), staged.constData()) == 0;
}

} // namespace

TTrustedPackage TTrustedPackage::Refuse(const QString& reason)
{
    TTrustedPackage package;
    package.error_ = reason;
    return package;
}

// Order matters here. The signed list is verified first, then each requested file is checked to be
// listed, and only then is staging emptied and filled. accept refuses unlisted or repeated paths
// and hash mismatches.
TTrustedPackage TTrustedPackage::OpenArchive(zip_t* archive, const QString& staging,
                                             const QString& publicKeyHex, const QStringList& only)
{
    if (!archive)
        return Refuse(QStringLiteral("升级包已损坏，不是有效的压缩包"));
    QByteArray list;
    QByteArray signature;
    if (!ReadSmallEntry(archive, TTrustedPackage::ListEntry, kMaxListSize, &list) ||
        !ReadSmallEntry(archive, TTrustedPackage::SignatureEntry, kMaxSignatureSize, &signature))
        return Refuse(QStringLiteral("升级包缺少签名的文件列表"));
    TTrustedPackage package = TTrustedPackage::CheckList(list, signature, publicKeyHex);
    if (!package.ok_)
        return package;
    const QHash<QString, QByteArray> expected = ListedHashes(list);
    for (const QString& file : only) {
        if (!expected.contains(file))
            return Refuse(QStringLiteral("升级包中没有文件 %1").arg(file));
    }
    QSet<QString> written;
    // Each file is hashed from the very bytes that go to disk.
    const TAccept accept = [&](const QString& path, const QByteArray& content) {
        // written also refuses a path stored twice, so a second copy cannot follow an already
        // checked first copy.
        if (!expected.contains(path) || written.contains(path))
            return QStringLiteral("升级包中有未列出的文件：%1").arg(path);
        // Sha256Hex yields lower-case hex, so it compares byte for byte with the list's lower-case
        // hash.
        if (TTrustedPackage::Sha256Hex(content).toLatin1() != expected.value(path))
            return QStringLiteral("升级包中的文件与签名列表不符：%1").arg(path);
        written.insert(path);
        return QString();
    };
    // Emptied first, so no earlier file can pass as verified.
    QDir(staging).removeRecursively();
    // The list and signature entries are left out, so they are neither matched against the list
    // nor written into staging.
    const TZipResult unpacked =
        Extract(archive, staging,
                {QLatin1String(TTrustedPackage::ListEntry), QLatin1String(TTrustedPackage::SignatureEntry)},
                accept, only);
    // Every accepted path is distinct and listed, so an equal count means every listed file was
    // present in the archive.
    if (!unpacked.bOk || written.size() != expected.size()) {
        QDir(staging).removeRecursively();
        return Refuse(unpacked.bOk ? QStringLiteral("升级包缺少签名列表中的文件") : unpacked.sError);
    }
    package.staging_ = QFileInfo(staging).absoluteFilePath();
    return package;
}

TTrustedPackage TTrustedPackage::Open(const QString& archive, const QString& staging,
                                      const QString& publicKeyHex)
{
    // The archive is open only during this call; ZipPtr closes it on return.
    const ZipPtr zip = OpenFile(archive);
    return OpenArchive(zip.get(), staging, publicKeyHex);
}

TTrustedPackage TTrustedPackage::OpenFiles(const QString& archive, const QString& staging,
                                           const QStringList& files, const QString& publicKeyHex)
{
    const ZipPtr zip = OpenFile(archive);
    return OpenArchive(zip.get(), staging, publicKeyHex, files);
}

TTrustedPackage TTrustedPackage::OpenBytes(const QByteArray& archive, const QString& staging,
                                           const QString& publicKeyHex)
{
    // archive is held by the caller for the whole call, so the buffer outlives the zip as
    // OpenBuffer requires.
    const ZipPtr zip = OpenBuffer(archive);
    return OpenArchive(zip.get(), staging, publicKeyHex);
}

QString TTrustedPackage::StagedPath(const QString& file) const
{
    return staging_ + QLatin1Char('/') + file;
}

// When no folder exists, staging is simply renamed. An existing real folder is swapped with
// staging, and what the old folder held beyond the package is then carried into the new one. A
// file or link in the way fails. After a swap the result is true even if carrying over failed;
// error_ then names the leftovers, which staging_ still points to.
bool TTrustedPackage::MoveInto(const QString& folder)
{
    // A refused package, or one already moved or discarded, has no staging folder to move.
    if (!ok_ || staging_.isEmpty())
        return false;
    const QByteArray target = QFile::encodeName(QFileInfo(folder).absoluteFilePath());
    const QByteArray staged = QFile::encodeName(staging_);
    const QFileInfo existing(folder);
    // A dangling link reports exists() as false, so isSymLink is checked as well and the link is
    // not renamed over.
    if (!existing.exists() && !existing.isSymLink()) {
        if (::rename(staged.constData(), target.constData()) == 0) {
            // Cleared so that a later Discard cannot remove the folder just put in place.
            staging_.clear();
            return true;
        }
    } else if (existing.isDir() && !existing.isSymLink() && Exchange(staged, target)) {
        // The old folder now lies where the staging folder was; what it held beyond the package stays.
        // Should some of it not move, the old folder is kept where it lies rather than lost.
        if (CarryOver(staging_, folder))
            Discard();
        else
            error_ = QStringLiteral("有些原有的文件未能移到 %1，它们留在 %2").arg(folder, staging_);
        return true;
    }
    error_ = QStringLiteral("无法把文件放到 %1").arg(folder);
    return false;
}

void TTrustedPackage::Discard()
{
    if (!staging_.isEmpty())
        QDir(staging_).removeRecursively();
    staging_.clear();
}

// The signature is checked over the exact list bytes before any line is parsed. The list needs a
// header line and a version line, and must end with LF, which makes the last split element empty.
// Each file line must have a space at byte 69 and a non-empty name in SafeEntryPath's plain form,
// with no name repeated.
TTrustedPackage TTrustedPackage::CheckList(const QByteArray& list, const QByteArray& signature,
                                           const QString& publicKeyHex)
{
    const QByteArray publicKey = PublicKeyFromHex(publicKeyHex);
    if (publicKey.isEmpty())
        return Refuse(QStringLiteral("没有可用的发布者公钥"));
    if (!Verify(list, QByteArray::fromHex(signature.trimmed()), publicKey))
        return Refuse(QStringLiteral("升级包的签名无效"));
    const QList<QByteArray> lines = list.split('\n');
    if (lines.size() < 3 || lines.first() != kListHeader || !lines[1].startsWith("version ") ||
        !lines.last().isEmpty())
        return Refuse(QStringLiteral("升级包的文件列表格式不对"));
    TTrustedPackage package;
    package.version_ = QString::fromUtf8(lines[1].mid(8));
    QSet<QString> seen;
    // Stops before the last element, the empty one produced by the trailing LF.
    for (qsizetype i = 2; i + 1 < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const QString name = QString::fromUtf8(line.mid(70));
        if (!line.startsWith("file ") || line.size() <= 70 || line[69] != ' ' ||
            !IsLowerHex(line.mid(5, 64), 64) || SafeEntryPath(name) != name || seen.contains(name))
            return Refuse(QStringLiteral("升级包的文件列表格式不对"));
        seen.insert(name);
        package.files_.append(name);
    }
    package.ok_ = true;
    return package;
}

// Each line of the signature text is tried in turn, and the first valid one wins; text holding an
// old-key line and a new-key line verifies under either key. A line must be exactly 128 hex digits
// after trimming, which also skips blank lines.
bool TTrustedPackage::VerifyDocument(const QByteArray& document, const QByteArray& signatureText,
                                     const QString& publicKeyHex)
{
    const QByteArray publicKey = PublicKeyFromHex(publicKeyHex);
    if (publicKey.isEmpty() || signatureText.size() > kMaxSignatureSize)
        return false;
    for (const QByteArray& line : signatureText.split('\n')) {
        const QByteArray hex = line.trimmed();
        if (IsLowerHex(hex.toLower(), 2 * ED25519_SIGNATURE_SIZE) &&
            Verify(document, QByteArray::fromHex(hex), publicKey))
            return true;
    }
    return false;
}

bool TTrustedPackage::Verify(const QByteArray& message, const QByteArray& signature,
                             const QByteArray& publicKey)
{
    // Lengths are checked first, so nettle reads only key and signature buffers of the fixed
    // sizes.
    if (signature.size() != ED25519_SIGNATURE_SIZE || publicKey.size() != ED25519_KEY_SIZE)
        return false;
    return ed25519_sha512_verify(reinterpret_cast<const uint8_t*>(publicKey.constData()),
                                 size_t(message.size()),
                                 reinterpret_cast<const uint8_t*>(message.constData()),
                                 reinterpret_cast<const uint8_t*>(signature.constData())) == 1;
}

// Returns 64 lower-case hex digits, the form the list stores.
QString TTrustedPackage::Sha256Hex(const QByteArray& data)
{
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, size_t(data.size()), reinterpret_cast<const uint8_t*>(data.constData()));
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

// Opens and closes the archive at once; an empty file counts as not an archive, as OpenFile
// decides.
bool IsZipArchive(const QString& archive)
{
    return OpenFile(archive) != nullptr;
}

// No accept callback and no writeOnly: every entry not left out is written, checked only for its
// path and, for links, its target.
TZipResult ExtractZip(const QString& archive, const QString& folder, const QStringList& leaveOut)
{
    const ZipPtr zip = OpenFile(archive);
    return zip ? Extract(zip.get(), folder, leaveOut) : NotAnArchive(QStringLiteral("：") + archive);
}

TZipResult ExtractZipBytes(const QByteArray& archive, const QString& folder, const QStringList& leaveOut)
{
    const ZipPtr zip = OpenBuffer(archive);
    return zip ? Extract(zip.get(), folder, leaveOut) : NotAnArchive(QString());
}

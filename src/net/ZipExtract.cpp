/*
 * Unpacks a zip archive with libzip in two phases. ReadEntries first checks every entry's name,
 * kind and size before anything is written. Then each file or link is written under a temporary
 * name in its target folder, and only when all are staged are they renamed over their targets. A
 * failure before the renames removes every temporary; a failed rename removes the temporaries not
 * yet renamed, and files already renamed stay. SafeEntryPath normalises entry names, and
 * PrepareParent checks that each resolved folder lies inside the canonical root.
 */
#include "net/ZipExtract.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

// Packages are a few megabytes; anything far larger is a damaged or hostile archive.
constexpr qint64 kMaxTotalBytes = qint64(1) << 30;
// The entry count is checked before any entry is read, which bounds the loop and the list.
constexpr zip_int64_t kMaxEntries = 100000;

struct ZipCloser {
    // zip_discard closes the archive without writing anything back to it.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

enum class TKind { Folder, File, Link };

struct TEntry {
    // The entry's libzip index, used to open its data later.
    zip_uint64_t index = 0;
    QString path; // below the folder
    TKind kind = TKind::File;
    mode_t mode = 0;
    qint64 size = 0;
};

// A written file or link waiting under its temporary name.
struct TStaged {
    QString temporary;
    QString target;
};

// Only whole parts equal to ".." count, so "a..b" passes.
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

bool ReadEntries(zip_t* archive, QList<TEntry>* entries, QString* error)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || count > kMaxEntries) {
        *error = QStringLiteral("压缩包的条目数不对");
        return false;
    }
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        // ZIP_FL_ENC_GUESS has libzip return names converted to UTF-8.
        const char* raw = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        zip_stat_t stat;
        if (!raw || zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0) {
            *error = QStringLiteral("压缩包损坏：") + ZipError(archive);
            return false;
        }
        const QString stored = QString::fromUtf8(raw);
        TEntry entry;
        entry.index = zip_uint64_t(i);
        entry.path = SafeEntryPath(stored);
        if (entry.path.isEmpty()) {
            *error = QStringLiteral("压缩包含有指向目标文件夹以外的条目：") + stored;
            return false;
        }
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        // If this call fails, system stays 0, so the mode is 0 and the entry is a file unless its
        // name ends in "/".
        zip_file_get_external_attributes(archive, zip_uint64_t(i), 0, &system, &attributes);
        // Unix archives keep st_mode in the high 16 bits: 0xA1FF0000 shifted right by 16 gives
        // 0120777, a link.
        const mode_t stored_mode = system == ZIP_OPSYS_UNIX ? mode_t(attributes >> 16) : 0;
        if (stored.endsWith(QLatin1Char('/')) || S_ISDIR(stored_mode))
            entry.kind = TKind::Folder;
        else if (S_ISLNK(stored_mode))
            entry.kind = TKind::Link;
        // Only permission bits are kept; setuid, setgid and sticky bits are dropped.
        entry.mode = stored_mode & 0777;
        // A size libzip cannot give counts as 0; ReadContent then refuses any data in the entry.
        entry.size = (stat.valid & ZIP_STAT_SIZE) ? qint64(stat.size) : 0;
        total += entry.size;
        // The running sum is checked after each entry, so a total above 1 GiB stops the read; a
        // size beyond the qint64 range shows up as negative.
        if (entry.size < 0 || total > kMaxTotalBytes) {
            *error = QStringLiteral("压缩包解开后过大");
            return false;
        }
        entries->append(entry);
    }
    return true;
}

bool ReadContent(zip_t* archive, const TEntry& entry, QByteArray* content, QString* error)
{
    zip_file_t* file = zip_fopen_index(archive, entry.index, 0);
    if (!file) {
        *error = QStringLiteral("无法读取压缩包条目 %1：%2").arg(entry.path, ZipError(archive));
        return false;
    }
    // The buffer takes the stated size, which the running total keeps at most 1 GiB.
    content->resize(entry.size);
    const zip_int64_t got = entry.size ? zip_fread(file, content->data(), zip_uint64_t(entry.size)) : 0;
    // One more byte must not come: the stored size is all there is.
    char extra;
    const zip_int64_t more = zip_fread(file, &extra, 1);
    zip_fclose(file);
    // A short read or an extra byte both mean the stored size does not match the data.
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
    // mkpath also makes every missing folder on the way to parent.
    if (!QDir().mkpath(*parent)) {
        *error = QStringLiteral("无法创建文件夹：") + *parent;
        return false;
    }
    const QString real = QFileInfo(*parent).canonicalFilePath();
    // The canonical path resolves links; comparing against root plus "/" keeps a sibling such as
    // "rootX" from passing.
    if (real != root && !real.startsWith(root + QLatin1Char('/'))) {
        *error = QStringLiteral("文件夹 %1 指向目标文件夹以外").arg(*parent);
        return false;
    }
    return true;
}

bool StageFile(const QString& parent, const QString& target, const QByteArray& content, mode_t mode,
               TStaged* staged, QString* error)
{
    // The temporary file sits beside its target, so the final rename stays inside one file system;
    // mkstemp creates it with a unique name.
    QByteArray pattern = QFile::encodeName(parent + QStringLiteral("/.unzip-XXXXXX"));
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        *error = QStringLiteral("无法在 %1 中写文件").arg(parent);
        return false;
    }
    // Recorded before writing, so Extract can remove the file even when writing fails.
    staged->temporary = QFile::decodeName(pattern);
    staged->target = target;
    qint64 written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written, size_t(content.size() - written));
        // A write error or a zero-byte write ends the loop; the size check below reports it.
        if (n <= 0)
            break;
        written += n;
    }
    // An entry without permission bits gets 0644.
    const bool synced = written == content.size() && ::fchmod(fd, mode ? mode : 0644) == 0;
    if (::close(fd) != 0 || !synced) {
        *error = QStringLiteral("写入 %1 失败（磁盘已满？）").arg(target);
        return false;
    }
    return true;
}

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
        // Only a name already taken leads to another attempt; any other error ends the loop.
        if (errno != EEXIST)
            break;
    }
    *error = QStringLiteral("无法创建链接：") + target;
    return false;
}

bool LinkTargetIsSafe(const QByteArray& linkTarget)
{
    const QString text = QString::fromUtf8(linkTarget);
    // A link must be relative, without "\" or NUL and without a ".." part: "lib/x.so" is allowed,
    // while "../x" and "/etc/x" are not.
    if (text.isEmpty() || text.startsWith(QLatin1Char('/')) || text.contains(QLatin1Char('\\')) ||
        linkTarget.contains('\0'))
        return false;
    return !HasParentPart(text);
}

TZipResult Extract(zip_t* archive, const QString& folder, const QStringList& leaveOut)
{
    TZipResult result;
    QList<TEntry> entries;
    if (!ReadEntries(archive, &entries, &result.sError))
        return result;
    if (!QDir().mkpath(folder)) {
        result.sError = QStringLiteral("无法创建文件夹：") + folder;
        return result;
    }
    // The root is canonical so that it compares with the canonical folders PrepareParent checks.
    const QString root = QFileInfo(folder).canonicalFilePath();

    QList<TStaged> staged;
    // Only temporaries are removed; folders made on the way stay.
    auto discard = [&staged] {
        for (const TStaged& item : staged)
            QFile::remove(item.temporary);
    };
    for (const TEntry& entry : entries) {
        // Compared with the normalised entry path, such as "a/b", not the stored name.
        if (leaveOut.contains(entry.path))
            continue;
        QString parent;
        if (entry.kind == TKind::Folder) {
            // With "/." added, the parent PrepareParent works out is the entry's folder itself, so
            // the folder is made and checked.
            if (!PrepareParent(root, entry.path + QStringLiteral("/."), &parent, &result.sError)) {
                discard();
                return result;
            }
            continue;
        }
        QByteArray content;
        // Content is read before its folder is made, so an unreadable entry leaves no new folder.
        if (!ReadContent(archive, entry, &content, &result.sError) ||
            !PrepareParent(root, entry.path, &parent, &result.sError)) {
            discard();
            return result;
        }
        const QString target = root + QLatin1Char('/') + entry.path;
        TStaged item;
        bool made = false;
        if (entry.kind == TKind::Link) {
            if (!LinkTargetIsSafe(content)) {
                result.sError = QStringLiteral("压缩包中的链接 %1 指向目标文件夹以外").arg(entry.path);
                discard();
                return result;
            }
            made = StageLink(parent, target, content, &item, &result.sError);
        } else {
            made = StageFile(parent, target, content, entry.mode, &item, &result.sError);
        }
        // A StageFile that failed after mkstemp still set the name, so its file is removed by
        // discard.
        if (!item.temporary.isEmpty())
            staged.append(item);
        if (!made) {
            discard();
            return result;
        }
        // Lists files and links in archive order; folders and left-out entries are not listed.
        result.SLFiles.append(entry.path);
    }
    for (qsizetype i = 0; i < staged.size(); ++i) {
        const TStaged& item = staged[i];
        // rename replaces an existing target in one step.
        if (::rename(QFile::encodeName(item.temporary).constData(),
                     QFile::encodeName(item.target).constData()) != 0) {
            result.sError = QStringLiteral("无法写入 %1").arg(item.target);
            // Files already renamed stay in place; only the rest are removed.
            for (qsizetype rest = i; rest < staged.size(); ++rest)
                QFile::remove(staged[rest].temporary);
            return result;
        }
    }
    result.bOk = true;
    return result;
}

} // namespace

QString SafeEntryPath(const QString& stored)
{
    QString path = stored;
    // A leading "/" or "\" or an embedded NUL is refused.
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
    // Empty and "." parts go: "./a//b/" becomes "a/b", and "./" becomes empty, which the caller
    // refuses.
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part != QLatin1String("."))
            parts.append(part);
    }
    return parts.join(QLatin1Char('/'));
}

bool IsZipArchive(const QString& archive)
{
    // An empty download is no package, though libzip reads it as an archive without entries.
    if (QFileInfo(archive).size() == 0)
        return false;
    int code = 0;
    // ZIP_CHECKCONS asks libzip for extra consistency checks; the archive is opened only as a test
    // and discarded at once.
    return ZipPtr(zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code)) !=
           nullptr;
}

TZipResult ExtractZip(const QString& archive, const QString& folder, const QStringList& leaveOut)
{
    int code = 0;
    // A file that passes the test is opened a second time for the extraction.
    ZipPtr zip(IsZipArchive(archive)
                   ? zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code)
                   : nullptr);
    if (!zip) {
        TZipResult result;
        result.sError = QStringLiteral("不是有效的压缩包：") + archive;
        return result;
    }
    return Extract(zip.get(), folder, leaveOut);
}

TZipResult ExtractZipBytes(const QByteArray& archive, const QString& folder, const QStringList& leaveOut)
{
    TZipResult result;
    if (archive.isEmpty()) {
        result.sError = QStringLiteral("不是有效的压缩包");
        return result;
    }
    zip_error_t error;
    zip_error_init(&error);
    // With freep 0 the buffer is not freed by libzip, so archive must outlive the extraction,
    // which it does for this call.
    zip_source_t* source =
        zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &error);
    zip_t* opened = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    zip_error_fini(&error);
    if (!opened) {
        // When zip_open_from_source fails, the source is still the caller's to free.
        if (source)
            zip_source_free(source);
        result.sError = QStringLiteral("不是有效的压缩包");
        return result;
    }
    // From here the archive owns the source and frees it when discarded.
    ZipPtr zip(opened);
    return Extract(zip.get(), folder, leaveOut);
}

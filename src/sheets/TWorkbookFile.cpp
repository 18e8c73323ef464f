/*
 * Sorts a path by stat and by its first 512 bytes, and tells whether two paths name one file. The
 * path is checked before anything is opened. A compound file is then scanned whole for an
 * encryption stream, which separates encrypted packages from legacy workbooks.
 */
#include "sheets/TWorkbookFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// "EncryptionInfo" as a compound file stores directory names: UTF-16 little-endian.
bool HasEncryptionStream(QFile& file)
{
    static const char16_t kName[] = u"EncryptionInfo";
    const QByteArray needle(reinterpret_cast<const char*>(kName), 2 * 14);
    constexpr qint64 kChunk = 1 << 20;
    QByteArray carry;
    // SniffWorkbook has already read 512 bytes, so the file is rewound to let the search cover it
    // from the start.
    file.seek(0);
    while (!file.atEnd()) {
        const QByteArray chunk = carry + file.read(kChunk);
        if (chunk.contains(needle))
            return true;
        // The last needle-length bytes are kept for the next round, so a name split across two 1
        // MiB reads is still found.
        carry = chunk.right(needle.size());
        // Stops when a read adds nothing beyond the carry, for example after a read error, which
        // would otherwise loop forever on the same bytes.
        if (chunk.size() <= carry.size())
            break;
    }
    return false;
}

} // namespace

TWorkbookKind SniffWorkbook(const QString& path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        if (errno == ENAMETOOLONG)
            return TWorkbookKind::LongName;
        return errno == EACCES ? TWorkbookKind::Unreadable : TWorkbookKind::Missing;
    }
    if (!S_ISREG(status.st_mode))
        return TWorkbookKind::NotAFile; // never opened: reading a pipe would wait for a writer
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return TWorkbookKind::Unreadable;
    const QByteArray head = file.read(512);
    if (head.isEmpty())
        return TWorkbookKind::Empty;
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06"))
        return TWorkbookKind::Package;
    static const char kCompound[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    if (head.startsWith(QByteArray(kCompound, 8)))
        return HasEncryptionStream(file) ? TWorkbookKind::Encrypted : TWorkbookKind::Compound;
    QByteArray text = head;
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.mid(3);
    if (text.trimmed().startsWith('<'))
        return TWorkbookKind::Markup;
    return TWorkbookKind::Unknown;
}

bool SameFile(const QString& a, const QString& b)
{
    const QFileInfo first(a), second(b);
    if (first.absoluteFilePath() == second.absoluteFilePath())
        return true;
    // canonicalFilePath is empty for a path that does not exist, so both paths are checked first;
    // otherwise two missing paths would compare equal.
    return first.exists() && second.exists() && first.canonicalFilePath() == second.canonicalFilePath();
}

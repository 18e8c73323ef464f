/*
 * Builds, signs and checks the signed file list of a ZIP package using nettle's SHA-256 and
 * Ed25519 and libzip. ListForFolder and ListForZip hash every file into a name-sorted std::map,
 * and ComposeList turns it into list text. SignZip signs that text with a seed read from a key
 * file and writes the list and signature into the archive. VerifyList checks the signature first
 * and then the list's syntax. VerifyZip reads both entries under size limits, runs VerifyList, and
 * then requires the archive's file entries to match the listed hashes one to one.
 */
#include "net/TPackageSignature.h"

#include "base/BuiltinSettings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QSet>

#include <nettle/eddsa.h>
#include <nettle/sha2.h>
#include <zip.h>

#include <map>
#include <memory>

namespace {

// Exact first line of every list; VerifyList refuses any other.
constexpr const char* kHeader = "vorka-files 1";
constexpr qint64 kMaxListSize = 8 * 1024 * 1024; // far above any real package's list
constexpr qint64 kMaxSignatureSize = 1024;

// zip_discard closes without writing, so an archive dropped on any error path is left as it was;
// SignZip writes only through zip_close.
struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// error may be null; libzip's numeric code is turned into text through a zip_error_t.
ZipPtr OpenZip(const QString& path, int flags, QString* error)
{
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), flags, &code);
    if (!archive && error) {
        zip_error_t reason;
        zip_error_init_with_code(&reason, code);
        *error =
            QStringLiteral("无法打开压缩包 %1：%2").arg(path, QString::fromUtf8(zip_error_strerror(&reason)));
        zip_error_fini(&reason);
    }
    return ZipPtr(archive);
}

bool IsFolderEntry(const char* name)
{
    const size_t length = strlen(name);
    return length > 0 && name[length - 1] == '/';
}

bool IsSignatureEntry(const QByteArray& name)
{
    return name == TPackageSignature::ListEntry || name == TPackageSignature::SignatureEntry;
}

// Hashes one entry as it streams out of the archive; false when it cannot be read whole.
bool HashEntry(zip_t* archive, zip_uint64_t index, QString* hex)
{
    ZipFilePtr file(zip_fopen_index(archive, index, 0));
    if (!file)
        return false;
    sha256_ctx context;
    sha256_init(&context);
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        sha256_update(&context, size_t(got), reinterpret_cast<const uint8_t*>(buffer));
    }
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    *hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
    return true;
}

// The declared size is checked against limit before anything is allocated, and the read must
// return exactly that many bytes.
bool ReadEntry(zip_t* archive, const char* name, qint64 limit, QByteArray* out)
{
    const zip_int64_t index = zip_name_locate(archive, name, 0);
    zip_stat_t stat;
    if (index < 0 || zip_stat_index(archive, zip_uint64_t(index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE) || qint64(stat.size) > limit)
        return false;
    ZipFilePtr file(zip_fopen_index(archive, zip_uint64_t(index), 0));
    if (!file)
        return false;
    out->resize(qsizetype(stat.size));
    return zip_fread(file.get(), out->data(), stat.size) == zip_int64_t(stat.size);
}

// A name the updater may safely write below the program folder.
bool IsSafeEntryName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1Char('\0')))
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return false;
    }
    return true;
}

// The version and each name fill one line, so line breaks in them are refused. std::map yields
// names in QString order, which makes the list sorted and identical for identical input.
QByteArray ComposeList(const QString& version, const std::map<QString, QString>& hashes, QString* error)
{
    if (version.trimmed().isEmpty() || version.contains(QLatin1Char('\n')) ||
        version.contains(QLatin1Char('\r'))) {
        *error = QStringLiteral("版本号无效：%1").arg(version);
        return {};
    }
    QByteArray list = QByteArray(kHeader) + "\nversion " + version.toUtf8() + '\n';
    for (const auto& [name, hash] : hashes) {
        if (!IsSafeEntryName(name) || name.contains(QLatin1Char('\n'))) {
            *error = QStringLiteral("文件名不能放进升级包：%1").arg(name);
            return {};
        }
        list += "file " + hash.toLatin1() + ' ' + name.toUtf8() + '\n';
    }
    return list;
}

// An empty argument selects the built-in key; hex that does not decode to exactly 32 bytes gives
// an empty key, which VerifyList refuses.
QByteArray PublicKeyFromHex(const QString& publicKeyHex)
{
    const QString hex =
        publicKeyHex.isEmpty() ? BuiltinSettings::Value(Builtin::VendorPublicKey) : publicKeyHex;
    const QByteArray key = QByteArray::fromHex(hex.trimmed().toLatin1());
    return key.size() == ED25519_KEY_SIZE ? key : QByteArray();
}

// Upper-case digits are refused, so a list must carry the digests exactly as HashEntry and
// Sha256Hex write them.
bool IsHexDigest(const QByteArray& text)
{
    if (text.size() != 2 * SHA256_DIGEST_SIZE)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

TPackageCheck Refuse(const QString& reason)
{
    TPackageCheck check;
    check.sError = reason;
    return check;
}

} // namespace

QString TPackageSignature::Sha256Hex(const QByteArray& data)
{
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, size_t(data.size()), reinterpret_cast<const uint8_t*>(data.constData()));
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

QByteArray TPackageSignature::PublicKeyOf(const QByteArray& seed)
{
    if (seed.size() != ED25519_KEY_SIZE)
        return {};
    QByteArray publicKey(ED25519_KEY_SIZE, '\0');
    ed25519_sha512_public_key(reinterpret_cast<uint8_t*>(publicKey.data()),
                              reinterpret_cast<const uint8_t*>(seed.constData()));
    return publicKey;
}

// nettle's signing takes the public key too, so it is derived from the seed; a seed that is not 32
// bytes long gives an empty signature.
QByteArray TPackageSignature::Sign(const QByteArray& message, const QByteArray& seed)
{
    const QByteArray publicKey = PublicKeyOf(seed);
    if (publicKey.isEmpty())
        return {};
    QByteArray signature(ED25519_SIGNATURE_SIZE, '\0');
    ed25519_sha512_sign(reinterpret_cast<const uint8_t*>(publicKey.constData()),
                        reinterpret_cast<const uint8_t*>(seed.constData()), size_t(message.size()),
                        reinterpret_cast<const uint8_t*>(message.constData()),
                        reinterpret_cast<uint8_t*>(signature.data()));
    return signature;
}

bool TPackageSignature::Verify(const QByteArray& message, const QByteArray& signature,
                               const QByteArray& publicKey)
{
    // Sizes are checked first, since nettle reads fixed lengths from these pointers.
    if (signature.size() != ED25519_SIGNATURE_SIZE || publicKey.size() != ED25519_KEY_SIZE)
        return false;
    return ed25519_sha512_verify(reinterpret_cast<const uint8_t*>(publicKey.constData()),
                                 size_t(message.size()),
                                 reinterpret_cast<const uint8_t*>(message.constData()),
                                 reinterpret_cast<const uint8_t*>(signature.constData())) == 1;
}

QByteArray TPackageSignature::ReadKeyFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most 1024 bytes are read, trimmed and hex-decoded; only exactly 32 bytes count as a key.
    const QByteArray key = QByteArray::fromHex(file.read(1024).trimmed());
    return key.size() == ED25519_KEY_SIZE ? key : QByteArray();
}

QByteArray TPackageSignature::ListForFolder(const QString& folder, const QString& version, QString* error)
{
    std::map<QString, QString> hashes;
    const QDir root(folder);
    // Hidden files are included; any unreadable file fails the whole list.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("无法读取文件：%1").arg(path);
            return {};
        }
        // For folder "/p" and file "/p/bin/a.dll" the name is "bin/a.dll".
        hashes[root.relativeFilePath(path)] = Sha256Hex(file.readAll());
    }
    return ComposeList(version, hashes, error);
}

QByteArray TPackageSignature::ListForZip(const QString& zipPath, const QString& version, QString* error)
{
    ZipPtr archive = OpenZip(zipPath, ZIP_RDONLY, error);
    if (!archive)
        return {};
    std::map<QString, QString> hashes;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive.get(), zip_uint64_t(i), 0);
        // An existing list and signature are left out, so signing an already signed archive lists
        // the same files.
        if (!name || IsFolderEntry(name) || IsSignatureEntry(name))
            continue;
        QString hash;
        if (!HashEntry(archive.get(), zip_uint64_t(i), &hash)) {
            *error = QStringLiteral("无法读取压缩包中的文件：%1").arg(QString::fromUtf8(name));
            return {};
        }
        hashes[QString::fromUtf8(name)] = hash;
    }
    return ComposeList(version, hashes, error);
}

bool TPackageSignature::SignZip(const QString& zipPath, const QString& version, const QString& privateKeyFile,
                                QString* error)
{
    const QByteArray seed = ReadKeyFile(privateKeyFile);
    if (seed.isEmpty()) {
        *error = QStringLiteral("无法读取私钥文件：%1").arg(privateKeyFile);
        return false;
    }
    const QByteArray list = ListForZip(zipPath, version, error);
    if (list.isEmpty())
        return false;
    // Hex text plus LF, the form VerifyList trims and decodes.
    const QByteArray signature = Sign(list, seed).toHex() + '\n';
    // Reopened for writing; the read-only handle of ListForZip was already discarded when it
    // returned.
    ZipPtr archive = OpenZip(zipPath, 0, error);
    if (!archive)
        return false;
    const std::pair<const char*, const QByteArray*> entries[] = {{ListEntry, &list},
                                                                 {SignatureEntry, &signature}};
    for (const auto& [name, data] : entries) {
        // With freep 0, libzip refers to the buffers without taking them over; list and signature
        // outlive the zip_close below that reads them.
        zip_source_t* source =
            zip_source_buffer(archive.get(), data->constData(), zip_uint64_t(data->size()), 0);
        if (!source || zip_file_add(archive.get(), name, source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            // A source that zip_file_add did not accept stays the caller's to free.
            zip_source_free(source);
            *error = QStringLiteral("无法写入压缩包：%1").arg(QString::fromUtf8(zip_strerror(archive.get())));
            return false;
        }
    }
    // zip_close writes the new entries; on failure the handle is still open and the ZipPtr
    // discards it.
    if (zip_close(archive.get()) != 0) {
        *error = QStringLiteral("无法写入压缩包：%1").arg(QString::fromUtf8(zip_strerror(archive.get())));
        return false;
    }
    archive.release();
    return true;
}

TPackageCheck TPackageSignature::VerifyList(const QByteArray& list, const QByteArray& signature,
                                            const QString& publicKeyHex)
{
    const QByteArray publicKey = PublicKeyFromHex(publicKeyHex);
    if (publicKey.isEmpty())
        return Refuse(QStringLiteral("没有可用的发布者公钥"));
    // The signature is checked on the exact list bytes before any parsing; trimming drops the
    // trailing LF before hex decoding.
    if (!Verify(list, QByteArray::fromHex(signature.trimmed()), publicKey))
        return Refuse(QStringLiteral("升级包的签名无效"));
    TPackageCheck check;
    QSet<QString> seen;
    const QList<QByteArray> lines = list.split('\n');
    // split yields an empty last element only when the list ends with LF; at least the header, the
    // version and that empty element are needed.
    if (lines.size() < 3 || lines.first() != kHeader || !lines[1].startsWith("version ") ||
        !lines.last().isEmpty())
        return Refuse(QStringLiteral("升级包的文件列表格式不对"));
    check.sVersion = QString::fromUtf8(lines[1].mid(8));
    // Stops before the last, empty element; a list with no file lines verifies with SLFiles empty.
    for (qsizetype i = 2; i + 1 < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const QString name = QString::fromUtf8(line.mid(70));
        // Fixed layout: "file " is 5 bytes, the digest fills bytes 5 to 68, a blank sits at 69 and
        // the name runs from 70. A name listed twice is refused.
        if (!line.startsWith("file ") || line.size() <= 70 || line[69] != ' ' ||
            !IsHexDigest(line.mid(5, 64)) || !IsSafeEntryName(name) || seen.contains(name))
            return Refuse(QStringLiteral("升级包的文件列表格式不对"));
        seen.insert(name);
        check.SLFiles.append(name);
    }
    check.bOk = true;
    return check;
}

TPackageCheck TPackageSignature::VerifyZip(const QString& zipPath, const QString& publicKeyHex)
{
    QString error;
    ZipPtr archive = OpenZip(zipPath, ZIP_RDONLY, &error);
    if (!archive)
        return Refuse(error);
    QByteArray list;
    QByteArray signature;
    if (!ReadEntry(archive.get(), ListEntry, kMaxListSize, &list) ||
        !ReadEntry(archive.get(), SignatureEntry, kMaxSignatureSize, &signature))
        return Refuse(QStringLiteral("升级包缺少签名的文件列表"));
    TPackageCheck check = VerifyList(list, signature, publicKeyHex);
    if (!check.bOk)
        return check;
    QHash<QString, QString> expected;
    // The list already passed VerifyList, so every file line has that layout.
    for (const QByteArray& line : list.split('\n')) {
        if (line.startsWith("file "))
            expected.insert(QString::fromUtf8(line.mid(70)), QString::fromLatin1(line.mid(5, 64)));
    }
    QSet<QString> found;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(archive.get(), zip_uint64_t(i), 0);
        if (!raw)
            return Refuse(QStringLiteral("升级包已损坏"));
        const QString name = QString::fromUtf8(raw);
        if (IsSignatureEntry(raw) || IsFolderEntry(raw))
            continue;
        // A name outside the list, or one that occurs twice in the archive, refuses the package.
        if (!expected.contains(name) || found.contains(name))
            return Refuse(QStringLiteral("升级包中有未列出的文件：%1").arg(name));
        QString hash;
        // Each entry is hashed as stored and compared with its listed digest.
        if (!HashEntry(archive.get(), zip_uint64_t(i), &hash) || hash != expected.value(name))
            return Refuse(QStringLiteral("升级包中的文件与签名列表不符：%1").arg(name));
        found.insert(name);
    }
    // found only holds listed names, so equal counts mean no listed file is missing.
    if (found.size() != expected.size())
        return Refuse(QStringLiteral("升级包缺少签名列表中的文件"));
    return check;
}

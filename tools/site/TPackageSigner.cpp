/*
 * Builds and signs the file list of an upgrade package or of a folder. ListForFolder and
 * ListForZip hash each file with SHA-256 into a map keyed by relative name, and ComposeList turns
 * that map into the list text. SignZip reads the hex seed, builds the archive's list, signs it
 * with Ed25519 and stores the list and the hex signature back into the archive as two entries.
 * SignDocument gives one hex signature line per key file, for a detached document signature.
 */
#include "TPackageSigner.h"

#include "net/TTrustedPackage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <nettle/eddsa.h>
#include <nettle/sha2.h>
#include <zip.h>

#include <cstring>
#include <map>
#include <memory>

namespace {

constexpr const char* kHeader = "vorka-files 1";
// zip_discard drops every pending change, so an archive that leaves scope without a successful
// zip_close leaves the file on disk unchanged; SignZip relies on this on every failure path.
struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Returns null on failure, with libzip's reason in *error when error is given.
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

// Zip directory entries end in '/' and carry no data; an empty name is not one.
bool IsFolderEntry(const char* name)
{
    const size_t length = strlen(name);
    return length > 0 && name[length - 1] == '/';
}

// Leaving these out means re-signing an already signed archive hashes the same files as the first
// signing.
bool IsSignatureEntry(const QByteArray& name)
{
    return name == TTrustedPackage::ListEntry || name == TTrustedPackage::SignatureEntry;
}

// Hashes one entry as it streams out of the archive; false when it cannot be read whole.
bool HashEntry(zip_t* archive, zip_uint64_t index, QString* hex)
{
    // zip_fread returns 0 at the end of the entry and a negative count on a read error; a 64 KiB
    // buffer keeps large entries out of memory.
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

// The list is line-based, so a blank or multi-line version and a name holding a line end are
// refused; a name that SafeEntryPath changes is refused too. The map is ordered by name, so the
// text does not depend on directory or archive order.
QByteArray ComposeList(const QString& version, const std::map<QString, QString>& hashes, QString* error)
{
    if (version.trimmed().isEmpty() || version.contains(QLatin1Char('\n')) ||
        version.contains(QLatin1Char('\r'))) {
        *error = QStringLiteral("版本号无效：%1").arg(version);
        return {};
    }
    // Example: "vorka-files 1\nversion 2.0\nfile <64 hex digits> bin/app\n".
    QByteArray list = QByteArray(kHeader) + "\nversion " + version.toUtf8() + '\n';
    for (const auto& [name, hash] : hashes) {
        if (TTrustedPackage::SafeEntryPath(name) != name || name.contains(QLatin1Char('\n'))) {
            *error = QStringLiteral("文件名不能放进升级包：%1").arg(name);
            return {};
        }
        list += "file " + hash.toLatin1() + ' ' + name.toUtf8() + '\n';
    }
    return list;
}

} // namespace

// Empty unless the seed is exactly ED25519_KEY_SIZE (32) bytes.
QByteArray TPackageSigner::PublicKeyOf(const QByteArray& seed)
{
    if (seed.size() != ED25519_KEY_SIZE)
        return {};
    QByteArray publicKey(ED25519_KEY_SIZE, '\0');
    ed25519_sha512_public_key(reinterpret_cast<uint8_t*>(publicKey.data()),
                              reinterpret_cast<const uint8_t*>(seed.constData()));
    return publicKey;
}

QByteArray TPackageSigner::Sign(const QByteArray& message, const QByteArray& seed)
{
    const QByteArray publicKey = PublicKeyOf(seed);
    if (publicKey.isEmpty())
        return {};
    QByteArray signature(ED25519_SIGNATURE_SIZE, '\0');
    // Nettle's signing call takes the public key alongside the seed, so it is derived first.
    ed25519_sha512_sign(reinterpret_cast<const uint8_t*>(publicKey.constData()),
                        reinterpret_cast<const uint8_t*>(seed.constData()), size_t(message.size()),
                        reinterpret_cast<const uint8_t*>(message.constData()),
                        reinterpret_cast<uint8_t*>(signature.data()));
    return signature;
}

QByteArray TPackageSigner::ReadKeyFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads at most 1024 bytes and trims surrounding whitespace; only a result of exactly 32 bytes
    // is kept, so a short or overlong hex line gives empty.
    const QByteArray key = QByteArray::fromHex(file.read(1024).trimmed());
    return key.size() == ED25519_KEY_SIZE ? key : QByteArray();
}

QByteArray TPackageSigner::ListForFolder(const QString& folder, const QString& version, QString* error)
{
    std::map<QString, QString> hashes;
    const QDir root(folder);
    // Hidden files are included so dotfiles are listed as well. Each file is read whole into
    // memory, unlike the streamed zip entries.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("无法读取文件：%1").arg(path);
            return {};
        }
        // The key is the path below the folder, e.g. "sub/a.bin" for <folder>/sub/a.bin.
        hashes[root.relativeFilePath(path)] = TTrustedPackage::Sha256Hex(file.readAll());
    }
    return ComposeList(version, hashes, error);
}

QByteArray TPackageSigner::ListForZip(const QString& zipPath, const QString& version, QString* error)
{
    ZipPtr archive = OpenZip(zipPath, ZIP_RDONLY, error);
    if (!archive)
        return {};
    std::map<QString, QString> hashes;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive.get(), zip_uint64_t(i), 0);
        // A null name means libzip could not name the entry; it is skipped rather than failing.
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

bool TPackageSigner::SignZip(const QString& zipPath, const QString& version, const QString& privateKeyFile,
                             QString* error)
{
    const QByteArray seed = ReadKeyFile(privateKeyFile);
    if (seed.isEmpty()) {
        *error = QStringLiteral("无法读取私钥文件：%1").arg(privateKeyFile);
        return false;
    }
    // ListForZip opens the archive read-only and discards it, so the archive is opened a second
    // time below for writing.
    const QByteArray list = ListForZip(zipPath, version, error);
    if (list.isEmpty())
        return false;
    // Stored as hex text ending in a line end, the same line form SignDocument produces.
    const QByteArray signature = Sign(list, seed).toHex() + '\n';
    ZipPtr archive = OpenZip(zipPath, 0, error);
    if (!archive)
        return false;
    const std::pair<const char*, const QByteArray*> entries[] = {
        {TTrustedPackage::ListEntry, &list}, {TTrustedPackage::SignatureEntry, &signature}};
    for (const auto& [name, data] : entries) {
        // With freep 0, libzip does not own the buffers and reads them only at zip_close, so list
        // and signature must stay alive until then, which they do as locals.
        zip_source_t* source =
            zip_source_buffer(archive.get(), data->constData(), zip_uint64_t(data->size()), 0);
        // ZIP_FL_OVERWRITE replaces an existing list or signature entry. The source is freed here
        // because only a successful add takes it over.
        if (!source || zip_file_add(archive.get(), name, source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            *error = QStringLiteral("无法写入压缩包：%1").arg(QString::fromUtf8(zip_strerror(archive.get())));
            return false;
        }
    }
    // On failure the archive stays open, and the unique_ptr discards it.
    if (zip_close(archive.get()) != 0) {
        *error = QStringLiteral("无法写入压缩包：%1").arg(QString::fromUtf8(zip_strerror(archive.get())));
        return false;
    }
    // zip_close has already freed the handle, so it must not be discarded again.
    archive.release();
    return true;
}

QByteArray TPackageSigner::SignDocument(const QByteArray& document, const QStringList& privateKeyFiles,
                                        QString* error)
{
    QByteArray text;
    // One unreadable key fails the whole call and returns nothing partial; an empty key list gives
    // empty text with no error set.
    for (const QString& keyFile : privateKeyFiles) {
        const QByteArray seed = ReadKeyFile(keyFile);
        if (seed.isEmpty()) {
            *error = QStringLiteral("无法读取私钥文件：%1").arg(keyFile);
            return {};
        }
        text += Sign(document, seed).toHex() + '\n';
    }
    return text;
}

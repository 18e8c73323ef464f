/*
 * Keeps an encrypted, sealed copy of the store's rows in one file and uses it only while the store
 * file is unchanged. Write lays out magic, a random nonce, a 4-byte state length, the state and
 * the rows, encrypts all after the nonce with AES-256-CTR and appends an HMAC-SHA256 seal. Read
 * checks the seal first, then decrypts and compares the saved state with StoreState now.
 */
#include "engine/TSegmentCache.h"

#include "base/ProgramPlaces.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <nettle/aes.h>
#include <nettle/ctr.h>
#include <nettle/hmac.h>
#include <nettle/memops.h>

#include <sys/stat.h>

#include <cstring>

namespace {

// The file: magic, nonce, the encrypted state of the store and rows, and a seal over all before it.
constexpr char kMagic[] = "VSC2"; // the second layout of the rows: a copy of the first is made again
constexpr qsizetype kMagicSize = 4;
constexpr qsizetype kNonceSize = AES_BLOCK_SIZE;
constexpr qsizetype kSealSize = SHA256_DIGEST_SIZE;
// A copy bigger than this is not one this program wrote (the real rows take a few megabytes).
constexpr qint64 kMaxFileSize = qint64(256) << 20;

const uint8_t* Bytes(const char* data)
{
    return reinterpret_cast<const uint8_t*>(data);
}

// One-shot HMAC-SHA256 of `size` bytes under `key`; the 32-byte digest is also the key length
// AES-256 needs in Crypt.
QByteArray Hmac(const QByteArray& key, const char* data, qsizetype size)
{
    hmac_sha256_ctx context;
    hmac_sha256_set_key(&context, size_t(key.size()), Bytes(key.constData()));
    hmac_sha256_update(&context, size_t(size), Bytes(data));
    QByteArray digest(kSealSize, '\0');
    hmac_sha256_digest(&context, SHA256_DIGEST_SIZE, reinterpret_cast<uint8_t*>(digest.data()));
    return digest;
}

// AES-256 in counter mode: the same call encrypts and decrypts, in place.
void Crypt(const QByteArray& key, const char* nonce, char* data, qsizetype size)
{
    aes256_ctx aes;
    aes256_set_encrypt_key(&aes, Bytes(key.constData()));
    uint8_t counter[AES_BLOCK_SIZE];
    // The nonce is only the starting counter; ctr_crypt advances this local copy and leaves the
    // nonce bytes untouched.
    std::memcpy(counter, nonce, sizeof counter);
    auto* bytes = reinterpret_cast<uint8_t*>(data);
    ctr_crypt(&aes, reinterpret_cast<nettle_cipher_func*>(aes256_encrypt), AES_BLOCK_SIZE, counter,
              size_t(size), bytes, bytes);
}

QByteArray Number(qint64 value)
{
    // The space after each number keeps neighbours apart, so 12 then 3 and 1 then 23 give
    // different texts.
    return QByteArray::number(value) + ' ';
}

} // namespace

TSegmentCache::TSegmentCache(const QString& storePath, const QByteArray& storeKey)
    : storePath_(storePath), storeKey_(storeKey)
{
}

QString TSegmentCache::Path() const
{
    return ProgramPlaces::SegmentCopyPath(storePath_);
}

QByteArray TSegmentCache::Key(const char* purpose) const
{
    // Each purpose gets its own key as HMAC of a fixed label under the store key, so the "seal"
    // and "cipher" keys differ.
    const QByteArray label = QByteArray("vorka segment copy: ") + purpose;
    return Hmac(storeKey_, label.constData(), label.size());
}

QByteArray TSegmentCache::StoreState() const
{
    struct stat st {};
    // A failed stat or anything but a regular file gives an empty state, which makes Read and
    // Write refuse.
    if (::stat(QFile::encodeName(storePath_).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return Number(qint64(st.st_dev)) + Number(qint64(st.st_ino)) + Number(qint64(st.st_size)) +
           Number(qint64(st.st_mtim.tv_sec)) + Number(st.st_mtim.tv_nsec) +
           Number(qint64(st.st_ctim.tv_sec)) + Number(st.st_ctim.tv_nsec);
}

bool TSegmentCache::Read(QByteArray& rows) const
{
    rows.clear();
    const QByteArray state = StoreState();
    QFile file(Path());
    if (storeKey_.isEmpty() || state.isEmpty() || !file.open(QIODevice::ReadOnly) ||
        file.size() > kMaxFileSize)
        return false;
    QByteArray data = file.readAll();
    // At least 4 magic + 16 nonce + 4 length + 32 seal = 56 bytes, which keeps plainSize at 4 or
    // more for the length read below.
    if (data.size() < kMagicSize + kNonceSize + kSealSize + 4 || !data.startsWith(kMagic))
        return false;
    const qsizetype sealed = data.size() - kSealSize;
    const QByteArray seal = Hmac(Key("seal"), data.constData(), sealed);
    // The seal is checked over the still encrypted bytes before anything is decrypted; memeql_sec
    // takes the same time wherever the bytes differ.
    if (!memeql_sec(seal.constData(), data.constData() + sealed, size_t(kSealSize)))
        return false;
    char* plain = data.data() + kMagicSize + kNonceSize;
    const qsizetype plainSize = sealed - kMagicSize - kNonceSize;
    Crypt(Key("cipher"), data.constData() + kMagicSize, plain, plainSize);
    quint32 stateSize = 0;
    std::memcpy(&stateSize, plain, 4);
    // The length is bounded by the bytes after it before the state is compared: with plainSize
    // 100, stateSize may be at most 96.
    if (stateSize > quint32(plainSize - 4) || QByteArrayView(plain + 4, stateSize) != state)
        return false;
    // The rows stay where they were decrypted: cutting off what leads them moves no bytes.
    data.truncate(sealed);
    data.remove(0, kMagicSize + kNonceSize + 4 + stateSize);
    rows = std::move(data);
    return true;
}

bool TSegmentCache::Write(const QByteArray& rows, const QByteArray& storeState) const
{
    if (storeKey_.isEmpty() || storeState.isEmpty())
        return false;
    quint32 nonce[kNonceSize / 4];
    // A fresh random nonce for each write, so two writes under the same key start their keystreams
    // apart.
    QRandomGenerator::system()->fillRange(nonce);
    const quint32 stateSize = quint32(storeState.size());
    QByteArray data;
    data.reserve(kMagicSize + kNonceSize + 4 + storeState.size() + rows.size() + kSealSize);
    data.append(kMagic, kMagicSize).append(reinterpret_cast<const char*>(nonce), kNonceSize);
    data.append(reinterpret_cast<const char*>(&stateSize), 4).append(storeState).append(rows);
    // Encrypts length, state and rows in place; magic and nonce stay readable for Read.
    Crypt(Key("cipher"), data.constData() + kMagicSize, data.data() + kMagicSize + kNonceSize,
          data.size() - kMagicSize - kNonceSize);
    data.append(Hmac(Key("seal"), data.constData(), data.size()));
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    QSaveFile file(Path());
    // commit is reached only after the whole file was written, and the old copy is replaced only
    // if it succeeds.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}

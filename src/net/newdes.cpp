/*
 * Folds key text into a DES key and runs the header's stream format both ways. EncipherStream pads
 * the plaintext and appends its length; DecipherStream strips that length and uses it to trim its
 * output.
 */
#include "net/newdes.h"

#include <QtEndian>

#include <nettle/des.h>

namespace newdes {

QByteArray FoldKey(const QByteArray& keyText)
{
    QByteArray key(DES_KEY_SIZE, '\0');
    // Counting from 1 shifts each byte one slot: text byte 0 adds to key byte 1, byte 7 to key
    // byte 0, and a ninth byte to key byte 1 again.
    for (qsizetype i = 1; i <= keyText.size(); ++i)
        key[i % DES_KEY_SIZE] = char(uint8_t(key[i % DES_KEY_SIZE]) + uint8_t(keyText[i - 1]));
    return key;
}

void DecipherStream(QByteArray& source, QByteArray& target, const QByteArray& keyText)
{
    if (keyText.isEmpty() || source.size() < 4)
        return;
    const uint32_t plainLength = qFromLittleEndian<quint32>(source.constData() + source.size() - 4);
    source.chop(4);
    if (source.size() % DES_BLOCK_SIZE != 0)
        return;
    des_ctx context;
    des_set_key(&context,
                reinterpret_cast<const uint8_t*>(FoldKey(keyText).constData())); // weak keys work too
    target.resize(source.size());
    des_decrypt(&context, size_t(source.size()), reinterpret_cast<uint8_t*>(target.data()),
                reinterpret_cast<const uint8_t*>(source.constData()));
    if (plainLength < uint32_t(target.size()))
        target.truncate(qsizetype(plainLength));
}

QByteArray EncipherStream(const QByteArray& plain, const QByteArray& keyText)
{
    QByteArray blocks = plain;
    // The outer modulo leaves whole blocks unpadded: 13 bytes get 3 zeros (16 in all), and 16
    // bytes get none.
    blocks.append((DES_BLOCK_SIZE - plain.size() % DES_BLOCK_SIZE) % DES_BLOCK_SIZE, '\0');
    des_ctx context;
    des_set_key(&context, reinterpret_cast<const uint8_t*>(FoldKey(keyText).constData()));
    QByteArray stream(blocks.size() + 4, '\0');
    des_encrypt(&context, size_t(blocks.size()), reinterpret_cast<uint8_t*>(stream.data()),
                reinterpret_cast<const uint8_t*>(blocks.constData()));
    qToLittleEndian<quint32>(quint32(plain.size()), stream.data() + blocks.size());
    return stream;
}

} // namespace newdes

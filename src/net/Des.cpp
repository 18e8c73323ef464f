/*
 * Runs DES in ECB mode through nettle: Schedule turns any key text into a key schedule, the text
 * functions pad or trim to whole 8-byte blocks around one des_encrypt or des_decrypt call, and the
 * hex functions wrap them in hex text.
 */
#include "net/Des.h"

#include <nettle/des.h>

namespace {

des_ctx Schedule(const QByteArray& key)
{
    QByteArray eight = key.left(DES_KEY_SIZE);
    // A key shorter than 8 bytes is filled with zero bytes (a 5-byte key gets 3); a longer one
    // keeps only its first 8.
    eight.append(DES_KEY_SIZE - eight.size(), '\0');
    des_ctx context;
    des_set_key(&context, reinterpret_cast<const uint8_t*>(eight.constData())); // weak keys work too
    return context;
}

} // namespace

namespace Des {

QByteArray EncipherText(const QByteArray& data, const QByteArray& key)
{
    if (!data.isEmpty() && data.back() == '\0')
        throw EDesError("Error: the last char is NULL char.");
    QByteArray blocks = data;
    // Pads to a block boundary: 13 bytes get (8 - 5) % 8 = 3 zero bytes, giving 16; 16 bytes get
    // (8 - 0) % 8 = 0.
    blocks.append((DES_BLOCK_SIZE - data.size() % DES_BLOCK_SIZE) % DES_BLOCK_SIZE, '\0');
    const des_ctx context = Schedule(key);
    QByteArray result(blocks.size(), '\0');
    des_encrypt(&context, size_t(blocks.size()), reinterpret_cast<uint8_t*>(result.data()),
                reinterpret_cast<const uint8_t*>(blocks.constData()));
    return result;
}

QByteArray DecipherText(const QByteArray& data, const QByteArray& key)
{
    // 19 bytes give whole = 16; the 3-byte tail is never read.
    const qsizetype whole = data.size() - data.size() % DES_BLOCK_SIZE;
    const des_ctx context = Schedule(key);
    QByteArray result(whole, '\0');
    des_decrypt(&context, size_t(whole), reinterpret_cast<uint8_t*>(result.data()),
                reinterpret_cast<const uint8_t*>(data.constData()));
    while (!result.isEmpty() && result.back() == '\0')
        result.chop(1);
    return result;
}

QString EncipherToHex(const QByteArray& data, const QByteArray& key)
{
    return QString::fromLatin1(EncipherText(data, key).toHex().toUpper());
}

qint64 HexValue(const QString& text)
{
    quint64 value = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        int digit = -1;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        else if (u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        if (digit < 0)
            throw EDesError("Error: not a Hex String");
        value = value * 16 + quint64(digit);
    }
    return qint64(value);
}

QByteArray DecipherFromHex(const QString& hex, const QByteArray& key)
{
    QByteArray bytes;
    bytes.reserve(hex.size() / 2);
    // "ABC" yields one byte 0xAB; the lone last digit is dropped.
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2)
        bytes.append(char(HexValue(hex.mid(i, 2))));
    return DecipherText(bytes, key);
}

} // namespace Des

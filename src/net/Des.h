#pragma once

// DES (ECB) on byte texts, for the companion argument and the feedback link. The key is the first 8
// bytes of the key text, padded with zero bytes; the data is padded with zero bytes to whole blocks, so
// a text ending in a zero byte cannot be enciphered and trailing zero bytes are removed when deciphering.

#include <QByteArray>
#include <QString>

#include <stdexcept>

class EDesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace Des {

// Throws EDesError("Error: the last char is NULL char.") for data that ends in a zero byte.
QByteArray EncipherText(const QByteArray& data, const QByteArray& key);
// Deciphers every whole block (a shorter tail is ignored) and removes the zero bytes at the end.
QByteArray DecipherText(const QByteArray& data, const QByteArray& key);
// Upper-case hex, two digits per byte.
QString EncipherToHex(const QByteArray& data, const QByteArray& key);
// The text as a hex number, either case; empty gives 0. Throws EDesError("Error: not a Hex String").
qint64 HexValue(const QString& text);
// Pairs of hex digits (an odd last digit is ignored) deciphered; throws like HexValue.
QByteArray DecipherFromHex(const QString& hex, const QByteArray& key);

} // namespace Des

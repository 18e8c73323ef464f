#pragma once

// Deciphers the enciphered stream of the configuration document: DES blocks (ECB) followed by the
// plaintext length as a 32-bit little-endian integer. The key text is folded into the DES key; every
// byte of the text counts.

#include <QByteArray>

namespace newdes {

// Byte i of the text (from 1) is added to key byte i mod 8, modulo 256.
QByteArray FoldKey(const QByteArray& keyText);

// Deciphers `source` into `target`. `source` loses its last 4 bytes (the length); nothing is written
// when the key is empty, the source is shorter than 4 bytes or its remaining size is not a multiple of
// 8. Never throws: a wrong key or damaged data yields other bytes, not an error. A stored length
// beyond the deciphered bytes leaves the target at the deciphered bytes (never grown).
void DecipherStream(QByteArray& source, QByteArray& target, const QByteArray& keyText);

// The other direction, for the site that serves the document: the plaintext padded with zero bytes to
// whole blocks, enciphered, then its length.
QByteArray EncipherStream(const QByteArray& plain, const QByteArray& keyText);

} // namespace newdes

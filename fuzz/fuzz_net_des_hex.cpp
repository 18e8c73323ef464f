// The hex form of DES texts (companion argument, feedback link): any text deciphered with a key taken
// from the input's start (0 to 8 bytes, as the first byte says), refused only with EDesError; and the
// rest of the input as data must come back whole through enciphering to hex and back.
#include "net/Des.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype keySize = std::min<qsizetype>(data[0] % 9, qsizetype(size) - 1);
    const QByteArray key(reinterpret_cast<const char*>(data) + 1, keySize);
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1 + keySize, qsizetype(size) - 1 - keySize);
    try {
        Des::DecipherFromHex(QString::fromUtf8(rest), key);
    } catch (const EDesError&) {
    }
    if (!rest.isEmpty() && rest.back() != '\0' &&
        Des::DecipherFromHex(Des::EncipherToHex(rest, key), key) != rest)
        __builtin_trap();
    return 0;
}

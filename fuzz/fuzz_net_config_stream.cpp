// The enciphered configuration document: any bytes as the stream the site sends (deciphered with the
// built-in key and read), and the same bytes as the plaintext of a well-enciphered stream, so the reading
// behind the cipher is reached too. The program folder is the scratch folder, where no updater lies.
#include "FuzzSupport.h"

#include "net/TConfigDocument.h"
#include "net/newdes.h"

namespace {

const QByteArray kKey = QByteArrayLiteral("kw7Pz3qLm");

void Read(const QByteArray& body)
{
    const TConfigDocument document =
        TConfigDocument::Read(body, kKey, QStringLiteral("1.5"), FuzzSupport::ScratchDir());
    if (document.bOk != bool(document.UpInfo))
        __builtin_trap(); // the version details come with every document read
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzSupport::Bytes(data, size);
    QByteArray source = bytes;
    QByteArray plain;
    newdes::DecipherStream(source, plain, bytes.left(3));
    if (plain.size() > bytes.size())
        __builtin_trap(); // the stored length never grows the output
    Read(bytes);
    Read(newdes::EncipherStream(bytes, kKey));
    return 0;
}

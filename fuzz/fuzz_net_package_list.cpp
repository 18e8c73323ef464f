// The signed file list of a package on any bytes. The input is signed here with a key of the target's
// own, so the reading behind the signature is reached: alone, and as the list of a small archive that
// the whole package check reads. The raw input's tail is also tried as the signature text.
#include "FuzzSupport.h"

#include "net/TPackageSignature.h"

namespace {

const QByteArray kSeed(32, '\x07');

const QString& PublicKeyHex()
{
    static const QString hex = QString::fromLatin1(TPackageSignature::PublicKeyOf(kSeed).toHex());
    return hex;
}

// What the updater relies on when the list is taken: every name stays below the program folder.
bool NamesAreSafe(const TPackageCheck& check)
{
    for (const QString& name : check.SLFiles) {
        if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
            name.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            return false;
    }
    return true;
}

void Check(const TPackageCheck& check)
{
    if (check.bOk != check.sError.isEmpty() || (check.bOk && !NamesAreSafe(check)))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray list = FuzzSupport::Bytes(data, size);
    const QByteArray signature = TPackageSignature::Sign(list, kSeed).toHex() + '\n';
    Check(TPackageSignature::VerifyList(list, signature, PublicKeyHex()));
    Check(TPackageSignature::VerifyList(list, list.right(129), PublicKeyHex()));
    const FuzzSupport::TEntries entries = {{TPackageSignature::ListEntry, list},
                                           {TPackageSignature::SignatureEntry, signature},
                                           {"vorka", "program"},
                                           {"Data/readme.txt", "数据"}};
    Check(TPackageSignature::VerifyZip(
        FuzzSupport::WriteScratch("package.zip", FuzzSupport::StoredZip(entries)), PublicKeyHex()));
    return 0;
}

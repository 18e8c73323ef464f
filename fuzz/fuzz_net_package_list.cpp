// The signed file list of a package on any bytes. The input is signed here with a key of the target's
// own, so the reading behind the signature is reached: alone, and as the list of a small archive that
// the whole package check reads. The raw input's tail is also tried as the signature text.
#include "FuzzSupport.h"

#include "TPackageSigner.h"
#include "net/TTrustedPackage.h"

namespace {

const QByteArray kSeed(32, '\x07');

const QString& PublicKeyHex()
{
    static const QString hex = QString::fromLatin1(TPackageSigner::PublicKeyOf(kSeed).toHex());
    return hex;
}

// What the updater relies on when the list is taken: every name stays below the program folder.
bool NamesAreSafe(const TTrustedPackage& check)
{
    for (const QString& name : check.Files()) {
        if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
            name.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            return false;
    }
    return true;
}

void Check(const TTrustedPackage& check)
{
    if (check.Ok() != check.Error().isEmpty() || (check.Ok() && !NamesAreSafe(check)))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray list = FuzzSupport::Bytes(data, size);
    const QByteArray signature = TPackageSigner::Sign(list, kSeed).toHex() + '\n';
    Check(TTrustedPackage::CheckList(list, signature, PublicKeyHex()));
    Check(TTrustedPackage::CheckList(list, list.right(129), PublicKeyHex()));
    const FuzzSupport::TEntries entries = {{TTrustedPackage::ListEntry, list},
                                           {TTrustedPackage::SignatureEntry, signature},
                                           {"vorka", "program"},
                                           {"Data/readme.txt", "数据"}};
    TTrustedPackage package = TTrustedPackage::OpenBytes(
        FuzzSupport::StoredZip(entries), FuzzSupport::ScratchDir() + "/staging", PublicKeyHex());
    Check(package);
    package.Discard();
    return 0;
}

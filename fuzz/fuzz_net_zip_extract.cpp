// Any bytes as a downloaded package, unpacked into a fresh folder inside a box of its own. Nothing may
// land in the box beside that folder, and nothing in the folder may resolve to a place outside it.
#include "FuzzSupport.h"

#include "net/TTrustedPackage.h"

#include <QDirIterator>
#include <QFileInfo>

namespace {

bool StaysInside(const QString& root)
{
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // A link may point at nothing (yet); where it does point, that must be inside.
        const QString real = info.canonicalFilePath();
        if (!real.isEmpty() && real != canonicalRoot && !real.startsWith(canonicalRoot + QLatin1Char('/')))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString box = FuzzSupport::ScratchDir() + QStringLiteral("/box");
    const QString folder = box + QStringLiteral("/into");
    QDir(box).removeRecursively();
    QDir().mkpath(box);
    const TZipResult result =
        ExtractZipBytes(FuzzSupport::Bytes(data, size), folder, {QStringLiteral("vorka-files.txt")});
    if (result.bOk != result.sError.isEmpty())
        __builtin_trap(); // a refusal carries its reason, a success none
    const QStringList inBox =
        QDir(box).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (inBox.size() > 1 || (inBox.size() == 1 && inBox.first() != QLatin1String("into")) ||
        !StaysInside(folder))
        __builtin_trap();
    QDir(box).removeRecursively();
    return 0;
}

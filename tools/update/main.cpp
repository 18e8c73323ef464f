// The updater: started without arguments by the program after it has handed over (update.zip and
// uplog.txt lie in the program folder); replaces the program and starts it again.

#include "base/ProgramPlaces.h"
#include "base/PubUnit.h"
#include "net/TUpdateInstall.h"

#include <QCoreApplication>

#include <cstdint>

// The updater's own version note, compared by the program with the one the service offers.
extern "C" __attribute__((section(".fileversion"), used))
const std::uint16_t kUpdateFileVersion[4] = {1, 0, 0, 1};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    LogEnabled = true;
    // A packaged install is replaced by the package manager only.
    if (!ProgramPlaces::SelfUpdates()) {
        WriteLog(QStringLiteral("update: a packaged install is updated by the package manager"));
        return 1;
    }
    TUpdateInstall install(GetAppPath());
    return install.Run() ? 0 : 1;
}

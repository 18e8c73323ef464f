// The updater: started without arguments by the program after it has handed over (update.zip and
// uplog.txt lie in the program folder); replaces the program and starts it again.

#include "base/ProgramPlaces.h"
#include "base/PubUnit.h"
#include "base/TCommandLine.h"
#include "net/TUpdateInstall.h"

#include <QCoreApplication>

#include <cstdint>
#include <optional>

// The updater's own version note, compared by the program with the one the service offers.
extern "C" __attribute__((section(".fileversion"), used))
const std::uint16_t kUpdateFileVersion[4] = {1, 0, 0, 1};

namespace {

constexpr const char* kHelp =
    "Usage: update [--help] [--version]\n"
    "vorka's updater. The program starts it, without arguments, once it has downloaded and checked an\n"
    "update (update.zip and uplog.txt in the program folder): it waits for the program to end, checks the\n"
    "package again, replaces the program's files, starts the program again and writes each step to\n"
    "logs.txt. An update that was cut off half-way is put back first.\n"
    "\n"
    "  -h, --help  print this help\n"
    "  --version   print the updater's own version (its version note)\n";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TCommandLine line(QStringLiteral("update"), QString::fromUtf8(kHelp), {},
                      QStringLiteral("%1.%2.%3.%4")
                          .arg(kUpdateFileVersion[0])
                          .arg(kUpdateFileVersion[1])
                          .arg(kUpdateFileVersion[2])
                          .arg(kUpdateFileVersion[3]));
    if (const std::optional<int> status = line.Parse(QCoreApplication::arguments()))
        return *status;
    LogEnabled = true;
    // A packaged install is replaced by the package manager only.
    if (!ProgramPlaces::SelfUpdates()) {
        WriteLog(QStringLiteral("update: a packaged install is updated by the package manager"));
        return 1;
    }
    TUpdateInstall install(GetAppPath());
    return install.Run() ? 0 : 1;
}

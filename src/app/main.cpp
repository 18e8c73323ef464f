#include "app/TLocalSite.h"
#include "app/TMessagePresenter.h"
#include "desktop/TSingleInstance.h"
#include "app/Tfmmain.h"
#include "base/PubUnit.h"
#include "base/TCommandLine.h"
#include "base/TSignalStop.h"
#include "base/VorkaVersion.h"
#include "net/TUpdateInstall.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWidget>

#include <cstdint>
#include <optional>

// The program file's version note, read by GetFileVer without running the program.
extern "C" __attribute__((section(".fileversion"), used))
const std::uint16_t kVorkaFileVersion[4] = {VORKA_VERSION_PARTS};

namespace {

constexpr const char* kHelp =
    "Usage: vorka [--help] [--version]\n"
    "Opens the vorka window: add .xls and .xlsx workbooks, look up where the Chinese mobile numbers in\n"
    "them are registered (province, city, carrier, card type), remove repeated numbers and save the\n"
    "results into a copy of each workbook. A second start brings the running window forward.\n"
    "The same job without a window: vorka-batch.\n"
    "\n"
    "  -h, --help  print this help\n"
    "  --version   print the version\n";

// The window's command line is Qt's (-platform, -style ...); only --help and --version are the program's.
std::optional<int> AnswerTerminal(int argc, char** argv)
{
    TCommandLine line(QStringLiteral("vorka"), QString::fromUtf8(kHelp));
    return line.AnswerStandard(argc, argv);
}

} // namespace

int main(int argc, char** argv)
{
    // --help and --version are answered on the terminal, without a window or a display.
    if (const std::optional<int> status = AnswerTerminal(argc, argv))
        return *status;
    QApplication app(argc, argv);
    // The window speaks Chinese; Qt's own dialogs (open, save) speak it too, whatever the desktop's language.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    // A later start only brings the running copy forward.
    TSingleInstance guard;
    if (!guard.Acquire()) {
        guard.NotifyRunningCopy();
        return 0;
    }

    // An update that was cut off half-way is undone before anything of the folder is used.
    TUpdateInstall::RecoverFolder(GetAppPath());

    // A stop signal ends the program as its exit command does, without asking: the window's teardown
    // stops the workers and removes what they made. It is taken from here on, so a signal during the
    // start-up is not lost; it is acted on once the event loop runs.
    Tfmmain* window = nullptr;
    bool stopAsked = false;
    TSignalStop stop([&window, &stopAsked](int) {
        stopAsked = true;
        if (window)
            window->EndWithoutAsking();
        else if (QWidget* box = QApplication::activeModalWidget())
            box->close(); // a start-up failure's box; the start-up then ends the program
    });

    // The program lives on in the tray while its window is hidden; only the exit command ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    TMessagePresenter::Install();
    // On the built-in service address the local site must answer before the window asks it for the
    // configuration document.
    TLocalSite::EnsureRunning();

    // A later start asks the running window to come forward; the guard passes nothing else on.
    guard.Listen([&window](quint32, qintptr, qintptr) {
        if (window)
            window->ShowMainWindow();
        return qintptr(0);
    });
    Tfmmain mainForm;
    window = &mainForm;
    // A signal taken while a start-up box was open ends the program before it shows.
    if (stopAsked)
        return 0;
    mainForm.show();
    app.exec();
    window = nullptr;
    return 0;
}

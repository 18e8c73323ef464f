// vorka-companion: a sample companion program for the local site's packages. The vendor's companions
// are programs of their own; this one lets the "推荐软件" menu be tried end to end on one machine. It
// takes its identity from its file name (Korvane, Pelmiro, Saltique or Duvrane), shows a small window
// and comes forward when the family asks it to (MSG_SHOW_MAIN over its class's local window), answering
// with its index.

#include "base/TCommandLine.h"
#include "desktop/TLocalWindow.h"
#include "extras/TCompanions.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>

#include <cstdio>
#include <optional>

namespace {

constexpr const char* kHelp =
    "Usage: Korvane|Pelmiro|Saltique|Duvrane [-uHEX] [--help] [--version]\n"
    "A sample companion program of vorka: copied under a companion's name it shows a small window with\n"
    "the arguments vorka started it with, and comes forward when vorka asks it to.\n"
    "\n"
    "  -h, --help  print this help\n"
    "  --version   print the version\n";

// --help and --version, without a window or a display; vorka's own argument (-u and 16 hex digits)
// is one word.
std::optional<int> AnswerTerminal(int argc, char** argv)
{
    TCommandLine line(QStringLiteral("vorka-companion"), QString::fromUtf8(kHelp));
    line.Parser().setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    return line.AnswerStandard(argc, argv);
}

} // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> status = AnswerTerminal(argc, argv))
        return *status;
    QApplication app(argc, argv);
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const int index = Companions::IndexOfName(self);
    if (index < 0) {
        std::fprintf(stderr, "vorka-companion: copy this program as Korvane, Pelmiro, Saltique or Duvrane\n");
        return 2;
    }

    QLabel window(QStringLiteral("%1 示例程序\n\n由 vorka 启动，参数：%2")
                      .arg(self, QCoreApplication::arguments().mid(1).join(QLatin1Char(' '))));
    window.setWindowTitle(self);
    window.setMinimumSize(360, 140);
    window.setAlignment(Qt::AlignCenter);

    TLocalWindow listener(Companions::At(index).sWindowClass);
    listener.Listen([&](quint32, qintptr, qintptr) {
        window.showNormal();
        window.raise();
        window.activateWindow();
        return qintptr(index);
    });
    window.show();
    return app.exec();
}

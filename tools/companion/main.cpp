// vorka-companion: a sample companion program for the local site's packages. The vendor's companions
// are programs of their own; this one lets the "推荐软件" menu be tried end to end on one machine. It
// takes its identity from its file name (Korvane, Pelmiro, Saltique or Duvrane), shows a small window
// and comes forward when the family asks it to (MSG_SHOW_MAIN over its class's local window), answering
// with its index.

#include "desktop/TLocalWindow.h"
#include "extras/TCompanions.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>

#include <cstdio>

int main(int argc, char** argv)
{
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

// A stand-in for a companion program of the family, for tests only. It takes its identity from its own
// file name (Korvane, Pelmiro, Saltique or Duvrane), listens as a window of its class, answers
// MSG_SHOW_MAIN with its index (or VORKA_STANDIN_ANSWER when set) and writes what happened, one line
// each, to <its file>.log: "pid N", "start" with its arguments, "show <wParam> <lParam>" for each request to
// come forward. It ends by itself after VORKA_STANDIN_LIFETIME_MS (default 60 s).

#include "desktop/TLocalWindow.h"
#include "extras/TCompanions.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

namespace {

void Record(const QString& logPath, const QString& line)
{
    QFile log(logPath);
    if (log.open(QIODevice::Append))
        log.write(line.toUtf8() + '\n');
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const int index = Companions::IndexOfName(self);
    if (index < 0)
        return 2;
    const QString logPath = QCoreApplication::applicationFilePath() + QStringLiteral(".log");

    QLabel window(QStringLiteral("%1 已启动\n参数：%2")
                      .arg(self, QCoreApplication::arguments().mid(1).join(QLatin1Char(' '))));
    window.setWindowTitle(self);
    window.setMinimumSize(320, 120);
    window.setAlignment(Qt::AlignCenter);

    const int answer = qEnvironmentVariableIsSet("VORKA_STANDIN_ANSWER")
                           ? qEnvironmentVariableIntValue("VORKA_STANDIN_ANSWER")
                           : index;
    TLocalWindow listener(Companions::At(index).sWindowClass);
    listener.Listen([&](quint32, qintptr wParam, qintptr lParam) {
        Record(logPath, QStringLiteral("show %1 %2").arg(wParam).arg(lParam));
        window.show();
        window.raise();
        window.activateWindow();
        return qintptr(answer);
    });
    Record(logPath, QStringLiteral("pid %1").arg(QCoreApplication::applicationPid()));
    Record(logPath, QStringLiteral("start ") + QCoreApplication::arguments().mid(1).join(QLatin1Char(' ')));
    window.show();

    const int lifetime = qEnvironmentVariableIsSet("VORKA_STANDIN_LIFETIME_MS")
                             ? qEnvironmentVariableIntValue("VORKA_STANDIN_LIFETIME_MS")
                             : 60000;
    QTimer::singleShot(lifetime, &app, &QCoreApplication::quit);
    return app.exec();
}

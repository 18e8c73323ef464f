#pragma once

#include "base/TProgressSignals.h"

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class TDownIdHttp;
class TWorkerThread;

// The prompt that offers to install a companion program that is not installed: "安装服务" downloads its
// package into <program folder>/<Name>/, unpacks it and starts it, showing the progress; "下次安装"
// closes. At most one is open; it is freed when it closes. A download goes on when the prompt is closed
// under it, and its end then leaves the closed prompt alone. A failed install (nothing on the site, a
// package refused by its signed list) says why in a message; what was refused is not kept.
class Tfmexeinfo : public QDialog {
    Q_OBJECT
public:
    ~Tfmexeinfo() override;

    // The open prompt, or none.
    static Tfmexeinfo* Current();

    void SetSoftType(quint8 itype, const QString& runpara);
    void Button1Click(); // "安装服务"
    void Button2Click(); // "下次安装"
    void StartDown();
    // Completion of the download: closes the prompt.
    void DownEnd(TWorkerThread* Sender);
    // Where the download reports: its start shows the bar, its percentage goes to the text and the bar.
    TProgressPoster Progress() const { return progress_.Poster(); }

    // "还没有安装服务[<Name>]，是否立即安装？"
    static QString PromptText(int index);
    // What a failed install says: "安装服务[<Name>]失败：" and the reason.
    static QString FailureText(const QString& name, const QString& reason);

    quint8 softtype = 0;
    TDownIdHttp* objdown = nullptr; // the running download, not owned; none before StartDown
    QString _runpara;

    QLabel* Panel1 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr;
    QProgressBar* probar = nullptr;

private:
    Tfmexeinfo();

    TProgressSignals progress_{TProgressSignals::TPositions::Every};
    friend void ShowExeInfo(quint8 itype, const QString& runpara, const QWidget* over);
};

// Opens the prompt (or reuses the open one) for companion `itype` with the argument the started program
// gets, centred over `over`.
void ShowExeInfo(quint8 itype, const QString& runpara, const QWidget* over = nullptr);

/*
 * Shows the single install prompt for a missing companion and downloads its package. ShowExeInfo
 * reuses or creates the prompt through a self-clearing pointer and sets the companion with
 * SetSoftType. Button1 runs StartDown, whose worker reports progress through progress_. When the
 * worker finishes, it closes the prompt if that prompt is still the open one and reports any
 * failure.
 */
#include "extras/Tfmexeinfo.h"

#include "base/ProgramPlaces.h"
#include "base/PubUnit.h"
#include "extras/FrontDialog.h"
#include "extras/TCompanions.h"
#include "net/TDownIdHttp.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace {

QPointer<Tfmexeinfo>& OpenPrompt()
{
    // QPointer turns null once the dialog is deleted, so a closed prompt is never reused.
    static QPointer<Tfmexeinfo> prompt;
    return prompt;
}

} // namespace

Tfmexeinfo::Tfmexeinfo()
{
    // Freed once closed, and forgotten at once: a later choice opens a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    connect(this, &QDialog::finished, this, [this] {
        if (OpenPrompt() == this)
            OpenPrompt() = nullptr;
    });
    setWindowTitle(QStringLiteral("提示"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(376, 118);

    Panel1 = new QLabel(QStringLiteral("还没有安装服务，是否立即安装？"), this);
    Panel1->setGeometry(8, 8, 360, 66);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setWordWrap(true);

    Button1 = new QPushButton(QStringLiteral("安装服务"), this);
    Button1->setGeometry(212, 79, 75, 31);
    Button2 = new QPushButton(QStringLiteral("下次安装"), this);
    Button2->setGeometry(293, 79, 75, 31);
    connect(Button1, &QPushButton::clicked, this, &Tfmexeinfo::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tfmexeinfo::Button2Click);

    // Hidden until the download reports that it has started.
    probar = new QProgressBar(this);
    probar->setGeometry(8, 86, 188, 17);
    probar->setRange(0, 100);
    probar->setValue(0);
    probar->hide();

    connect(&progress_, &TProgressSignals::Started, probar, &QProgressBar::show);
    // Each position report shows the bar and writes the percent into the panel text as well as
    // into the bar.
    connect(&progress_, &TProgressSignals::Position, this, [this](qint64 percent) {
        probar->show();
        Panel1->setText(QStringLiteral("正在下载服务程序，已下载 %1%").arg(percent));
        probar->setValue(int(percent));
    });
    connect(&progress_, &TProgressSignals::Ended, probar, &QProgressBar::hide);
}

Tfmexeinfo::~Tfmexeinfo() = default;

Tfmexeinfo* Tfmexeinfo::Current()
{
    return OpenPrompt();
}

QString Tfmexeinfo::PromptText(int index)
{
    return QStringLiteral("还没有安装服务[%1]，是否立即安装？").arg(Companions::At(index).sName);
}

void Tfmexeinfo::SetSoftType(quint8 itype, const QString& runpara)
{
    softtype = itype;
    _runpara = runpara;
    // Replaces the generic question with one that names the companion.
    Panel1->setText(PromptText(itype));
}

void Tfmexeinfo::Button1Click()
{
    // Both buttons stay disabled from here on, so a second download cannot be started from this
    // prompt.
    Button1->setEnabled(false);
    Button2->setEnabled(false);
    StartDown();
}

void Tfmexeinfo::Button2Click()
{
    close();
}

void Tfmexeinfo::StartDown()
{
    const TCompanion& companion = Companions::At(softtype);
    // The package goes to <fetched programs folder><Name>/<Name>.zip.
    const QString folder = ProgramPlaces::FetchedProgramsFolder() + companion.sName;
    QDir().mkpath(folder);
    const QString package = AddPathDelim(folder) + companion.sName + QStringLiteral(".zip");
    objdown =
        new TDownIdHttp(Progress(), Companions::PackageUrl(softtype), package, false, 0, 2, true, _runpara);
    // The prompt may be closed while the download runs; its end must then leave it alone.
    objdown->SetOnDone(
        [prompt = QPointer<Tfmexeinfo>(this), name = companion.sName, folder](TWorkerThread* sender) {
            // A folder made for a package that never arrived goes again (only while it is empty).
            QDir().rmdir(folder);
            // Only the prompt that is still the open one closes; a newer prompt is left alone.
            if (prompt && prompt == Current())
                prompt->DownEnd(sender);
            // Whether the prompt is still open or not, a failed install says why.
            const auto* worker = static_cast<const TDownIdHttp*>(sender);
            // Any status other than 2 is shown as a message naming the companion.
            if (worker->iStat != 2)
                ShowMsg(FailureText(name, worker->Error()), QStringLiteral("提示"), 1);
        });
    objdown->Start();
}

QString Tfmexeinfo::FailureText(const QString& name, const QString& reason)
{
    // An empty reason is shown as "下载失败".
    return QStringLiteral("安装服务[%1]失败：%2")
        .arg(name, reason.isEmpty() ? QStringLiteral("下载失败") : reason);
}

void Tfmexeinfo::DownEnd(TWorkerThread* Sender)
{
    // Clears objdown only when it is this worker, then closes the prompt.
    if (Sender == objdown)
        objdown = nullptr;
    close();
}

void ShowExeInfo(quint8 itype, const QString& runpara, const QWidget* over)
{
    // Reuses the open prompt, so a second choice retargets it instead of opening another.
    if (!OpenPrompt())
        OpenPrompt() = new Tfmexeinfo;
    OpenPrompt()->SetSoftType(itype, runpara);
    ShowCentredInFront(OpenPrompt(), over);
}

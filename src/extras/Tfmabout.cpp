#include "extras/Tfmabout.h"

#include "base/BuiltinSettings.h"
#include "base/PubUnit.h"
#include "extras/FrontDialog.h"
#include "net/Des.h"
#include "net/TCheckHost.h"
#include "net/TContactReply.h"
#include "net/TGetHttp.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

namespace {

QPointer<Tfmabout>& OpenDialog()
{
    static QPointer<Tfmabout> dialog;
    return dialog;
}

QLabel* PanelLabel(QWidget* panel, const QString& text, int y, bool visible)
{
    auto* label = new QLabel(text, panel);
    label->move(24, y);
    label->adjustSize();
    label->setVisible(visible);
    return label;
}

// A field as a label shows it: a reply's field can be any length, the panel holds a line.
QString Shown(const QString& field)
{
    constexpr int kMaxShown = 40;
    return field.size() > kMaxShown ? field.left(kMaxShown) + QStringLiteral("…") : field;
}

void SetLine(QLabel* label, const QString& text)
{
    label->setText(text);
    label->adjustSize();
    label->show();
}

} // namespace

Tfmabout::Tfmabout()
{
    // Freed once closed, and forgotten at once: a later choice opens a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    connect(this, &QDialog::finished, this, [this] {
        if (OpenDialog() == this)
            OpenDialog() = nullptr;
    });
    setWindowTitle(QStringLiteral("联系我们"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(361, 190);

    Panel1 = new QFrame(this);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setGeometry(8, 8, 345, 129);
    lblcom = PanelLabel(Panel1, QStringLiteral("公司名："), 20, false);
    lblname = PanelLabel(Panel1, QStringLiteral("正在加载信息，请稍后..."), 46, true);
    lblmob = PanelLabel(Panel1, QStringLiteral("联系电话："), 72, false);
    lblqq = PanelLabel(Panel1, QStringLiteral("QQ:"), 98, false);
    lblqq->setStyleSheet(QStringLiteral("color: blue;"));
    lblqq->setCursor(Qt::PointingHandCursor);
    lblqq->installEventFilter(this);

    Button1 = new QPushButton(QStringLiteral("关  闭"), this);
    Button1->setGeometry(278, 143, 75, 34);
    connect(Button1, &QPushButton::clicked, this, &Tfmabout::Button1Click);
}

Tfmabout* Tfmabout::Current()
{
    return OpenDialog();
}

QString Tfmabout::ContactUrl(const QString& code)
{
    // The code comes from the settings file: encoded, so it stays one value of the request.
    return ServiceBaseUrl() + QStringLiteral("http.aspx?action=contact&user=") +
           QString::fromLatin1(QUrl::toPercentEncoding(code));
}

QString Tfmabout::ChatLink(const QString& number)
{
    return BuiltinSettings::Value(Builtin::ChatUrl) + QStringLiteral("msgrd?v=3&uin=") +
           QString::fromLatin1(QUrl::toPercentEncoding(number)) + QStringLiteral("&site=qq&menu=yes");
}

void Tfmabout::ShowInfo(const QString& struser)
{
    auto* worker = new TGetHttp(ContactUrl(struser));
    // The dialog may be closed before the reply comes; the reply is then dropped.
    worker->SetOnDone([dialog = QPointer<Tfmabout>(this)](TWorkerThread* sender) {
        if (dialog && dialog == Current())
            dialog->ShowContact(sender);
    });
    worker->Start();
}

void Tfmabout::ShowContact(TWorkerThread* Sender)
{
    const std::optional<TContactReply> reply =
        TContactReply::Parse(static_cast<TGetHttp*>(Sender)->DataString());
    if (!reply)
        return;
    if (!reply->sCompany.trimmed().isEmpty())
        SetLine(lblcom, QStringLiteral("公司名：%1").arg(Shown(reply->sCompany)));
    SetLine(lblname, QStringLiteral("联系人：%1").arg(Shown(reply->sName)));
    SetLine(lblmob, QStringLiteral("联系电话：%1").arg(Shown(reply->sMobile)));
    if (!reply->sQQ.trimmed().isEmpty()) {
        SetLine(lblqq, QStringLiteral("QQ：%1 (点击交谈)").arg(Shown(reply->sQQ)));
        lblqq->setToolTip(reply->sQQ);
    }
}

void Tfmabout::lblqqClick()
{
    OpenUrl(ChatLink(lblqq->toolTip()));
}

void Tfmabout::Button1Click()
{
    close();
}

bool Tfmabout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lblqq && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        lblqqClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ShowAbout(const QString& code, const QWidget* over)
{
    if (!OpenDialog())
        OpenDialog() = new Tfmabout;
    OpenDialog()->ShowInfo(code.isEmpty() ? QStringLiteral("vask") : code);
    ShowCentredInFront(OpenDialog(), over);
}

QString FeedbackLink(int number)
{
    const QByteArray text = QStringLiteral("%1|%2|%3").arg(QString(), QString()).arg(number).toUtf8();
    return ServiceBaseUrl() + QStringLiteral("http.aspx?action=Opinion&u=") +
           Des::EncipherToHex(text, BuiltinSettings::Value(Builtin::FeedbackKey).toUtf8());
}

void OpenFeedbackLink()
{
    // Two clicks within the same millisecond would draw the same number (the clock seeds every draw),
    // and any two draws may meet: the next number then, so the link always changes.
    static int last = 0;
    int number = RandomUpTo(1000);
    if (number == last)
        number = number % 1000 + 1;
    last = number;
    OpenUrl(FeedbackLink(number));
}

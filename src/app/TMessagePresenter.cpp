/*
 * Installs ShowBox as the program's message presenter. ShowBox either answers automatically when
 * the test answer variable is set, logging each box, or shows a modal box. Kind 4 is the only kind
 * with two buttons and a meaningful result; every other kind returns 0.
 */
#include "app/TMessagePresenter.h"

#include "base/PubUnit.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The log is opened in append mode for each box; an empty path or a failed open skips logging
// without an error.
void RecordBox(const QString& logPath, const QString& text, const QString& caption, quint8 kind)
{
    if (logPath.isEmpty())
        return;
    QFile log(logPath);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    log.write(QStringLiteral("%1\t%2\t%3\n").arg(kind).arg(caption, flat).toUtf8());
}

QMessageBox::Icon IconOf(quint8 kind)
{
    // Kinds 1 to 3 have their own icons; kind 4 and any other value get the question icon.
    switch (kind) {
    case 1:
        return QMessageBox::Information;
    case 2:
        return QMessageBox::Warning;
    case 3:
        return QMessageBox::Critical;
    default:
        return QMessageBox::Question;
    }
}

} // namespace

void TMessagePresenter::Install()
{
    SetMessagePresenter(&TMessagePresenter::ShowBox);
}

int TMessagePresenter::ShowBox(const QString& text, const QString& caption, quint8 kind)
{
    const QString answer = qEnvironmentVariable("VORKA_TEST_MSGBOX_ANSWER").trimmed().toLower();
    // Any non-empty answer switches to automatic mode; for kind 4, only "ok" (trimmed, any case)
    // gives IDOK.
    if (!answer.isEmpty()) {
        RecordBox(qEnvironmentVariable("VORKA_TEST_MSGBOX_LOG"), text, caption, kind);
        if (kind != 4)
            return 0;
        return answer == QLatin1String("ok") ? IDOK : IDCANCEL;
    }

    QMessageBox box(IconOf(kind), caption, text, QMessageBox::NoButton, nullptr,
                    Qt::Dialog | Qt::WindowStaysOnTopHint);
    QPushButton* ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    QPushButton* cancel = nullptr;
    if (kind == 4) {
        cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        box.setEscapeButton(cancel);
    } else {
        // On a one-button box, Escape also acts as OK.
        box.setEscapeButton(ok);
    }
    box.exec();
    if (kind != 4)
        return 0;
    // Escape or closing the window counts as cancel, because cancel is the escape button.
    return box.clickedButton() == ok ? IDOK : IDCANCEL;
}

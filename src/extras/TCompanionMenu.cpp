/*
 * Builds one icon-and-name item per companion and opens the popup when the pointer enters the tool
 * button. The event filter drives the opening, and armed_ (cleared on hide while the pointer is
 * over the button, set on Leave) stops an immediate reopen. A chosen item's tag leads through
 * N1Click to RunSoft.
 */
#include "extras/TCompanionMenu.h"

#include "extras/TCompanions.h"
#include "extras/Tfmexeinfo.h"

#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QToolButton>

namespace {

// imgsoft: a round badge with the companion's initial, one colour each.
QIcon CompanionIcon(int index)
{
    // One colour per companion, indexed like Companions::At.
    static const QColor kColours[Companions::Count] = {QColor(0x2e, 0x7d, 0x32), QColor(0x15, 0x65, 0xc0),
                                                       QColor(0xef, 0x6c, 0x00), QColor(0x6a, 0x1b, 0x9a)};
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(kColours[index]);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(2, 2, 28, 28);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(16);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, Companions::At(index).sName.left(1));
    return QIcon(pixmap);
}

} // namespace

TCompanionMenu::TCompanionMenu(QToolButton* toolsoft, QMenu* popsoft, QWidget* window)
    : QObject(window), toolsoft_(toolsoft), popsoft_(popsoft), window_(window)
{
    // Menu order and tags: Korvane 2, Pelmiro 1, Saltique 3, Duvrane 4.
    const int tags[Companions::Count] = {2, 1, 3, 4};
    // Addresses of the four public members, so the loop stores item `index` in N1 to N4 in order.
    QAction** items[Companions::Count] = {&N1, &N2, &N3, &N4};
    for (int index = 0; index < Companions::Count; ++index) {
        QAction* item = popsoft->addAction(CompanionIcon(index), Companions::At(index).sName);
        item->setData(tags[index]);
        *items[index] = item;
        connect(item, &QAction::triggered, this, [this, item] { N1Click(item); });
    }
    // A menu that closes with the pointer still over the button leaves the button disarmed until a
    // Leave sets armed_ again.
    connect(popsoft, &QMenu::aboutToHide, this, [this] { armed_ = !toolsoft_->underMouse(); });
    toolsoft->installEventFilter(this);
}

void TCompanionMenu::toolsoftMouseEnter()
{
    toolsoft_->setDown(true);
    // Opens 4 pixels below the button's bottom-left corner, in screen coordinates.
    popsoft_->popup(toolsoft_->mapToGlobal(QPoint(0, toolsoft_->height() + 4)));
}

void TCompanionMenu::N1Click(QAction* Sender)
{
    const int index = Companions::IndexOfTag(Sender->data().toInt());
    if (index >= 0)
        RunSoft(index);
}

void TCompanionMenu::RunSoft(int index)
{
    // A running copy that answered was brought forward; nothing is started.
    if (Companions::FindSoftWindow(index))
        return;
    const QString path = Companions::GetSoftPath(index);
    const QString argument = Companions::CompanionArgument();
    // With no installed program file, the install prompt gets the same argument to start the
    // companion with.
    if (!path.isEmpty())
        QProcess::startDetached(path, {argument});
    else
        ShowExeInfo(quint8(index), argument, window_);
}

bool TCompanionMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == toolsoft_) {
        if (event->type() == QEvent::Enter && armed_ && !popsoft_->isVisible())
            toolsoftMouseEnter();
        else if (event->type() == QEvent::Leave)
            armed_ = true;
    }
    // Events are only watched, never consumed, so the button behaves as usual.
    return QObject::eventFilter(watched, event);
}

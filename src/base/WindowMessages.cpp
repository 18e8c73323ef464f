#include "base/WindowMessages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>

namespace {

const QEvent::Type kMessageEvent = QEvent::Type(QEvent::registerEventType());

struct MessageEvent : QEvent {
    MessageEvent(quint32 m, qintptr w, qintptr l) : QEvent(kMessageEvent), msg(m), wParam(w), lParam(l) {}
    quint32 msg;
    qintptr wParam, lParam;
};

// Lives on the owner's thread and hands each message to the registered handler there.
class Receiver : public QObject {
public:
    Receiver(QObject* owner, MessageHandler handler) : QObject(owner), handler_(std::move(handler)) {}
    qintptr Deliver(quint32 msg, qintptr wParam, qintptr lParam) { return handler_(msg, wParam, lParam); }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != kMessageEvent)
            return QObject::event(e);
        auto* message = static_cast<MessageEvent*>(e);
        Deliver(message->msg, message->wParam, message->lParam);
        return true;
    }

private:
    MessageHandler handler_;
};

struct Registry {
    QMutex mutex;
    QHash<WindowHandle, QPointer<Receiver>> receivers;
    WindowHandle next = 0x10000;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

QPointer<Receiver> Find(WindowHandle handle)
{
    Registry& registry = TheRegistry();
    QMutexLocker lock(&registry.mutex);
    return registry.receivers.value(handle);
}

}  // namespace

namespace WindowMessages {

WindowHandle Register(QObject* owner, MessageHandler handler)
{
    auto* receiver = new Receiver(owner, std::move(handler));
    Registry& registry = TheRegistry();
    WindowHandle handle;
    {
        QMutexLocker lock(&registry.mutex);
        handle = registry.next++;
        registry.receivers.insert(handle, receiver);
    }
    QObject::connect(receiver, &QObject::destroyed, [handle] { Unregister(handle); });
    return handle;
}

void Unregister(WindowHandle handle)
{
    Registry& registry = TheRegistry();
    QMutexLocker lock(&registry.mutex);
    registry.receivers.remove(handle);
}

bool Post(WindowHandle handle, quint32 msg, qintptr wParam, qintptr lParam)
{
    Registry& registry = TheRegistry();
    // Held while posting so the receiver cannot be deleted between lookup and postEvent.
    QMutexLocker lock(&registry.mutex);
    Receiver* receiver = registry.receivers.value(handle);
    if (!receiver)
        return false;
    QCoreApplication::postEvent(receiver, new MessageEvent(msg, wParam, lParam));
    return true;
}

qintptr Send(WindowHandle handle, quint32 msg, qintptr wParam, qintptr lParam)
{
    QPointer<Receiver> receiver = Find(handle);
    if (!receiver)
        return 0;
    if (receiver->thread() == QThread::currentThread())
        return receiver->Deliver(msg, wParam, lParam);
    qintptr answer = 0;
    QMetaObject::invokeMethod(
        receiver.data(), [&] { answer = receiver ? receiver->Deliver(msg, wParam, lParam) : 0; },
        Qt::BlockingQueuedConnection);
    return answer;
}

}  // namespace WindowMessages

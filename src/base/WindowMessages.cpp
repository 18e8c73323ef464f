/*
 * Delivers numbered messages to handlers on their owners' threads through a registry of handles.
 * Register makes a Receiver that is a child of the owner and files it under a new handle. Post
 * queues a private event to that receiver. Send calls its handler directly on the same thread and
 * through a blocking queued call otherwise. For handles registered with TPositions::Latest,
 * position messages are thinned: an undelivered position is overwritten in place, and one arriving
 * within 10 ms of the last posted is held back until a later message. One mutex guards the
 * registry; Post holds it while posting, and the receiver holds it while taking a position.
 */
#include "base/WindowMessages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>

namespace {

// A type number of its own, taken once during static initialisation, so event() can tell these
// messages from Qt's.
const QEvent::Type kMessageEvent = QEvent::Type(QEvent::registerEventType());

struct MessageEvent : QEvent {
    MessageEvent(quint32 m, qintptr w, qintptr l) : QEvent(kMessageEvent), msg(m), wParam(w), lParam(l) {}
    quint32 msg;
    qintptr wParam, lParam;
};

bool IsPosition(quint32 msg, qintptr wParam)
{
    // The job progress and the two download bars carry positions.
    return (msg == MSG_PROGRESS || msg == MSG_UPDATE || msg == MSG_COMPANION_DOWNLOAD) && wParam == 2;
}

class Receiver;

// At most one position event per handle every 10 ms, timed on PositionClock().
constexpr qint64 kPositionSpacingNs = 10'000'000;

// All but `receiver` guarded by the registry's mutex.
struct Entry {
    QPointer<Receiver> receiver;
    TPositions positions = TPositions::Every;
    MessageEvent* waitingPosition = nullptr;     // posted last and not yet delivered
    // Starting one spacing in the past lets the first position post at once: at clock 0, 0 - (-10
    // ms) is 10 ms, which is not under the spacing.
    qint64 positionSentNs = -kPositionSpacingNs; // when the last position was posted
    bool holding = false;                        // a position held back, not yet posted
    quint32 heldMessage = MSG_PROGRESS;
    qintptr heldPosition = 0;
};

struct Registry {
    QMutex mutex;
    QHash<WindowHandle, Entry> entries;
    // Each Register takes this number and advances it by one.
    WindowHandle next = 0x10000;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

// Lives on the owner's thread and hands each message to the registered handler there.
class Receiver : public QObject {
public:
    // A child of `owner`, so it is deleted with it, and its destructor then removes the handle
    // from the registry.
    Receiver(QObject* owner, MessageHandler handler) : QObject(owner), handler_(std::move(handler)) {}
    // Unregistered before the object is half gone, so a poster never reaches it while it dies.
    ~Receiver() override { WindowMessages::Unregister(handle); }
    qintptr Deliver(quint32 msg, qintptr wParam, qintptr lParam) { return handler_(msg, wParam, lParam); }

    WindowHandle handle = 0;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != kMessageEvent)
            return QObject::event(e);
        auto* message = static_cast<MessageEvent*>(e);
        qintptr lParam;
        {
            // A poster may still be merging a newer position into this message.
            Registry& registry = TheRegistry();
            QMutexLocker lock(&registry.mutex);
            const auto found = registry.entries.find(handle);
            // The entry stops pointing here only if this is still the event Post may merge into; a
            // newer waiting event is left alone.
            if (found != registry.entries.end() && found->waitingPosition == message)
                found->waitingPosition = nullptr;
            // Read under the lock, because Post writes a merged position into lParam while holding
            // it.
            lParam = message->lParam;
        }
        Deliver(message->msg, message->wParam, lParam);
        return true;
    }

private:
    MessageHandler handler_;
};

// One clock shared by every handle, started on first use; the function-local static is initialised
// once even when threads reach it together.
const QElapsedTimer& PositionClock()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock;
}

QPointer<Receiver> Find(WindowHandle handle)
{
    Registry& registry = TheRegistry();
    QMutexLocker lock(&registry.mutex);
    // An unknown handle gives a default Entry, whose null receiver makes Send answer 0.
    return registry.entries.value(handle).receiver;
}

} // namespace

namespace WindowMessages {

WindowHandle Register(QObject* owner, MessageHandler handler, TPositions positions)
{
    auto* receiver = new Receiver(owner, std::move(handler));
    Registry& registry = TheRegistry();
    QMutexLocker lock(&registry.mutex);
    receiver->handle = registry.next++;
    // The entry starts with no waiting or held position, and with the spacing already passed.
    registry.entries.insert(receiver->handle, {receiver, positions, nullptr});
    return receiver->handle;
}

void Unregister(WindowHandle handle)
{
    Registry& registry = TheRegistry();
    QMutexLocker lock(&registry.mutex);
    registry.entries.remove(handle);
}

bool Post(WindowHandle handle, quint32 msg, qintptr wParam, qintptr lParam)
{
    Registry& registry = TheRegistry();
    // Held while posting so the receiver cannot be deleted between lookup and postEvent.
    QMutexLocker lock(&registry.mutex);
    const auto found = registry.entries.find(handle);
    if (found == registry.entries.end() || !found->receiver)
        return false;
    Entry& entry = *found;
    // Positions are thinned only for handles that asked for the latest; with Every, each one is
    // posted as it comes.
    const bool position = IsPosition(msg, wParam) && entry.positions == TPositions::Latest;
    // An undelivered position of the same message just takes the new value, so the handler sees
    // only the latest one when the event arrives.
    if (position && entry.waitingPosition && entry.waitingPosition->msg == msg) {
        entry.waitingPosition->lParam = lParam;
        return true;
    }
    if (position && (!entry.holding || entry.heldMessage == msg)) {
        const qint64 now = PositionClock().nsecsElapsed();
        // Example: after a delivered position, one at 3 ms is held; one at 12 ms is posted with
        // its own value, and the held value is dropped.
        if (now - entry.positionSentNs < kPositionSpacingNs) {
            entry.holding = true;
            entry.heldMessage = msg;
            entry.heldPosition = lParam;
            return true;
        }
        entry.holding = false;
        entry.positionSentNs = now;
        entry.waitingPosition = new MessageEvent(msg, wParam, lParam);
        QCoreApplication::postEvent(entry.receiver, entry.waitingPosition);
        return true;
    }
    // A held position is flushed only here, when a non-position message or a position of another
    // message arrives.
    if (entry.holding) { // the held position comes first, as it was posted
        entry.holding = false;
        entry.positionSentNs = PositionClock().nsecsElapsed();
        QCoreApplication::postEvent(entry.receiver,
                                    new MessageEvent(entry.heldMessage, 2, entry.heldPosition));
    }
    // Later positions must not merge into an event queued before this message, or their values
    // would reach the handler ahead of it.
    entry.waitingPosition = nullptr;
    QCoreApplication::postEvent(entry.receiver, new MessageEvent(msg, wParam, lParam));
    return true;
}

qintptr Send(WindowHandle handle, quint32 msg, qintptr wParam, qintptr lParam)
{
    QPointer<Receiver> receiver = Find(handle);
    if (!receiver)
        return 0;
    // On the receiver's own thread a blocking queued call would wait on itself, so the handler
    // runs directly.
    if (receiver->thread() == QThread::currentThread())
        return receiver->Deliver(msg, wParam, lParam);
    qintptr answer = 0;
    // The receiver may be deleted before the queued call runs, so the lambda checks the pointer
    // again; `answer` stays 0 in that case.
    QMetaObject::invokeMethod(
        receiver.data(), [&] { answer = receiver ? receiver->Deliver(msg, wParam, lParam) : 0; },
        Qt::BlockingQueuedConnection);
    return answer;
}

} // namespace WindowMessages

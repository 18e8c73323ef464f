#include "base/TProgressSignals.h"

#include "base/ThreadHandOver.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>

namespace {

constexpr qint64 kPositionSpacingNs = 10'000'000;

const QElapsedTimer& PositionClock()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock;
}

enum class TKind { Start, Position, End };

} // namespace

// Everything guarded by `mutex`; `receiver` is cleared by the object's destructor, so a report never
// reaches it once it has begun to go.
struct TProgressPoster::TShared : std::enable_shared_from_this<TShared> {
    QMutex mutex;
    TProgressSignals* receiver = nullptr;
    TProgressSignals::TPositions positions = TProgressSignals::TPositions::Latest;
    std::shared_ptr<qint64> waiting;             // the position sent last and not yet delivered
    qint64 positionSentNs = -kPositionSpacingNs; // when the last position was sent
    bool holding = false;                        // a position held back, not yet sent
    qint64 held = 0;

    void Report(TKind kind, qint64 value);
    void Send(TKind kind, qint64 value);
    void SendMergeable(qint64 value);
};

void TProgressPoster::TShared::Send(TKind kind, qint64 value)
{
    TProgressSignals* to = receiver;
    QMetaObject::invokeMethod(
        to,
        [to, kind, value, mark = ThreadHandOver::TQueuedMark()] {
            ThreadHandOver::TakeOver(&mark);
            switch (kind) {
            case TKind::Start:
                emit to->Started(value);
                break;
            case TKind::Position:
                emit to->Position(value);
                break;
            case TKind::End:
                emit to->Ended(value);
                break;
            }
        },
        Qt::QueuedConnection);
}

// A position that later positions merge into until it is delivered.
void TProgressPoster::TShared::SendMergeable(qint64 value)
{
    auto slot = std::make_shared<qint64>(value);
    waiting = slot;
    TProgressSignals* to = receiver;
    std::weak_ptr<TShared> self = weak_from_this();
    QMetaObject::invokeMethod(
        to,
        [to, slot, self, mark = ThreadHandOver::TQueuedMark()] {
            ThreadHandOver::TakeOver(&mark);
            qint64 position = 0;
            if (const std::shared_ptr<TShared> shared = self.lock()) {
                QMutexLocker lock(&shared->mutex);
                if (shared->waiting == slot)
                    shared->waiting.reset();
                position = *slot;
            }
            emit to->Position(position);
        },
        Qt::QueuedConnection);
}

void TProgressPoster::TShared::Report(TKind kind, qint64 value)
{
    QMutexLocker lock(&mutex);
    if (!receiver)
        return;
    if (kind == TKind::Position && positions == TProgressSignals::TPositions::Latest) {
        if (waiting) {
            *waiting = value;
            return;
        }
        const qint64 now = PositionClock().nsecsElapsed();
        if (now - positionSentNs < kPositionSpacingNs) {
            holding = true;
            held = value;
            return;
        }
        holding = false;
        positionSentNs = now;
        SendMergeable(value);
        return;
    }
    if (holding) { // the held position comes first, as it was reported
        holding = false;
        positionSentNs = PositionClock().nsecsElapsed();
        Send(TKind::Position, held);
    }
    waiting.reset(); // what follows must not be merged into a position sent before this
    Send(kind, value);
}

void TProgressPoster::Begin(qint64 total) const
{
    if (shared_)
        shared_->Report(TKind::Start, total);
}

void TProgressPoster::At(qint64 position) const
{
    if (shared_)
        shared_->Report(TKind::Position, position);
}

void TProgressPoster::End(qint64 position) const
{
    if (shared_)
        shared_->Report(TKind::End, position);
}

TProgressSignals::TProgressSignals(TPositions positions, QObject* parent)
    : QObject(parent), shared_(std::make_shared<TProgressPoster::TShared>())
{
    shared_->receiver = this;
    shared_->positions = positions;
}

TProgressSignals::~TProgressSignals()
{
    QMutexLocker lock(&shared_->mutex);
    shared_->receiver = nullptr;
}

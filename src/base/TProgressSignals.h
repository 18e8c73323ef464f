#pragma once

// Where a long job tells how far it has come. Workers on any thread report through a TProgressPoster
// (a small value that is copied into them); the TProgressSignals object emits the typed signals on its
// own thread, in the order they were reported. Reporting after the object is gone does nothing, so a
// worker that outlives its window reaches no freed memory.
//
// An object that only shows where a job stands takes the latest position (TPositions::Latest) instead
// of every one: a position reported while the one before it still waits is merged into it, and one
// reported within 10 ms of the last position sent is held back and goes out before the next start or
// end, or as the next position once those 10 ms have passed. A worker that reports every few rows then
// wakes the window a hundred times a second instead of hundreds of thousands of times.

#include <QObject>
#include <QtGlobal>

#include <memory>

class TProgressPoster {
public:
    TProgressPoster() = default; // reports nowhere

    void Begin(qint64 total) const;
    void At(qint64 position) const;
    void End(qint64 position) const;

private:
    friend class TProgressSignals;
    struct TShared;
    explicit TProgressPoster(std::shared_ptr<TShared> shared) : shared_(std::move(shared)) {}

    std::shared_ptr<TShared> shared_;
};

class TProgressSignals : public QObject {
    Q_OBJECT
public:
    enum class TPositions { Every, Latest };

    explicit TProgressSignals(TPositions positions = TPositions::Latest, QObject* parent = nullptr);
    ~TProgressSignals() override;

    // What workers report through; copies report to this object for as long as it lives.
    TProgressPoster Poster() const { return TProgressPoster(shared_); }

signals:
    void Started(qint64 total);
    void Position(qint64 position);
    void Ended(qint64 position);

private:
    std::shared_ptr<TProgressPoster::TShared> shared_;
};

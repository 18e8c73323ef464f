#pragma once

// Turns the stop signals a person or the system sends (SIGINT from Ctrl-C, SIGTERM, SIGHUP) into one
// call on the main thread, so the program ends its workers and removes what they made on the way out
// instead of dying in the middle of a write. One instance per process, made on the main thread.

#include <QObject>

#include <functional>

class QSocketNotifier;

class TSignalStop : public QObject {
public:
    explicit TSignalStop(std::function<void(int signal)> onSignal);
    ~TSignalStop() override;

private:
    static void Handler(int signal);

    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

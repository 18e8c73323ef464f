/*
 * Uses a self-pipe: the signal handler only writes one byte per signal into a nonblocking pipe. A
 * QSocketNotifier on the read end then calls onSignal_ on this object's thread, where any code may
 * run.
 */
#include "base/TSignalStop.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The handler only writes the signal's number here; the notifier reads it on the main thread.
int signalPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

} // namespace

TSignalStop::TSignalStop(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal))
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char number = 0;
        // Drains every waiting byte, since several signals may arrive before the notifier fires.
        // The nonblocking read returns -1 once the pipe is empty, which ends the loop.
        while (::read(signalPipe[0], &number, 1) == 1) {
            if (onSignal_)
                onSignal_(number);
        }
    });
    struct sigaction action = {};
    action.sa_handler = &TSignalStop::Handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the handler resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        sigaction(signal, &action, nullptr);
}

TSignalStop::~TSignalStop()
{
    for (int signal : kSignals)
        std::signal(signal, SIG_DFL);
    delete notifier_;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void TSignalStop::Handler(int signal)
{
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
}

#pragma once

// A program a test starts must not outlive the test, even when the test ends without running its
// destructors (a failed check that aborts, a sanitizer ending it, the test runner's time-out killing
// it): the system ends the child when the test goes.

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

inline void EndsWithTest(QProcess& process)
{
    const pid_t test = ::getpid();
    process.setChildProcessModifier([test] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test may have gone between the fork and the line above.
        if (::getppid() != test)
            ::_exit(1);
    });
}

#pragma once

// Marks, for ThreadSanitizer, where one thread hands state to another through Qt's own
// synchronisation: the end of a QThread's run() before its queued finished(), or a call queued to
// another thread's event loop. The Qt libraries the program runs with are not built with the sanitizer,
// so it cannot see the order Qt's mutexes and futexes give there and would report what the other
// thread reads next as a race. HandOver(token) on the sending side, before the hand-over, and
// TakeOver(token) on the receiving side, before it reads, tell it that order. Only places where Qt
// provably orders the two use these; everywhere else the program's own locks and atomics, which the
// sanitizer sees, do the work. In other builds both are empty.

#if defined(__SANITIZE_THREAD__)
#define VORKA_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VORKA_THREAD_SANITIZER 1
#endif
#endif

#ifdef VORKA_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace ThreadHandOver {

inline void HandOver([[maybe_unused]] const void* token)
{
#ifdef VORKA_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(token));
#endif
}

inline void TakeOver([[maybe_unused]] const void* token)
{
#ifdef VORKA_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(token));
#endif
}

// Captured last by a lambda queued to another thread's event loop (QMetaObject::invokeMethod): the
// queued copy of the lambda is made after its other captures, and this copy marks the hand-over. The
// lambda begins with TakeOver(&mark), which reads nothing the sending thread wrote.
class TQueuedMark {
public:
    TQueuedMark() = default;
    TQueuedMark(const TQueuedMark&) { HandOver(this); }
    TQueuedMark(TQueuedMark&&) noexcept { HandOver(this); }
    TQueuedMark& operator=(const TQueuedMark&) = delete;
};

} // namespace ThreadHandOver

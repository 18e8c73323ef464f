// Linked into every program of a ThreadSanitizer build (VORKA_TSAN).
//
// QProcess starts a program through clone(CLONE_VM | CLONE_VFORK): the child runs in the parent's
// memory until it execs. The sanitizer's clone interceptor takes every clone for a fork and, in the
// child, marks the process as forked with threads running, and the thread as ignored. With the memory
// shared, that is the parent's own state: the parent then stops checking its main thread and is ended
// at the next thread it starts. A clone that shares memory goes straight to the C library here; any
// other clone goes through the sanitizer as before.

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

namespace {

using CloneFunction = int (*)(int (*)(void*), void*, int, void*, ...);

CloneFunction LibcClone()
{
    static const CloneFunction found = [] {
        void* libc = ::dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
        return libc ? reinterpret_cast<CloneFunction>(::dlsym(libc, "clone")) : nullptr;
    }();
    return found;
}

CloneFunction SanitizerClone()
{
    static const CloneFunction found = reinterpret_cast<CloneFunction>(::dlsym(RTLD_NEXT, "clone"));
    return found;
}

} // namespace

extern "C" int clone(int (*body)(void*), void* stack, int flags, void* argument, ...)
{
    // The optional arguments are read as the C library's clone reads them.
    va_list rest;
    va_start(rest, argument);
    auto* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    auto* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    const CloneFunction to = (flags & CLONE_VM) ? LibcClone() : SanitizerClone();
    return to(body, stack, flags, argument, parentTid, tls, childTid);
}

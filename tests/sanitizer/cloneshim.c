/* Preloaded into every process of a ThreadSanitizer test run (never built
 * into the program): hands clone() straight to glibc.
 *
 * QProcess starts its children with clone(CLONE_VM | CLONE_VFORK): the child
 * runs in the parent's memory until it execs. ThreadSanitizer's own clone()
 * treats every clone as a fork and resets its state in the child, which here
 * is the parent's state: after the first child process the parent's later
 * races go unreported or the runtime stops. Passed to glibc, the child only
 * runs Qt's exec path on the suspended parent's stack, as without the
 * sanitizer. Real forks (fork(), QProcess with a child modifier) still go
 * through the sanitizer's fork(), which this does not touch. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/types.h>

typedef int (*CloneFn)(int (*)(void *), void *, int, void *, ...);

static CloneFn GlibcClone(void)
{
    static CloneFn real;
    if (!real) {
        /* Looked up in libc itself: RTLD_NEXT would find the sanitizer's. */
        void *libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (libc)
            real = (CloneFn)dlsym(libc, "clone");
    }
    return real;
}

int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    /* glibc reads these three only when the flags ask for them. */
    va_list ap;
    va_start(ap, arg);
    pid_t *parentTid = va_arg(ap, pid_t *);
    void *tls = va_arg(ap, void *);
    pid_t *childTid = va_arg(ap, pid_t *);
    va_end(ap);
    CloneFn real = GlibcClone();
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(fn, stack, flags, arg, parentTid, tls, childTid);
}

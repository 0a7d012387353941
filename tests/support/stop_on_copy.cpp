// Preloaded into a program under test (LD_PRELOAD): the program stops
// itself (SIGSTOP) the first time it sends rows of a COPY to the database
// server, before they go out, as a client that stalls while it sends them
// (stopped, a slow disk, a stalled pipe).  The server then waits for the
// rows until the program is let go on (SIGCONT).
#include <dlfcn.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>

extern "C" ssize_t send(int fd, const void* buf, size_t n, int flags) {
    using Send = ssize_t (*)(int, const void*, size_t, int);
    static const Send real = reinterpret_cast<Send>(::dlsym(RTLD_NEXT, "send"));
    static bool stopped = false;
    // A message of COPY data begins with 'd'; nothing else a client sends
    // does.
    if (!stopped && n > 0 && static_cast<const char*>(buf)[0] == 'd') {
        stopped = true;
        ::raise(SIGSTOP);
    }
    return real(fd, buf, n, flags);
}

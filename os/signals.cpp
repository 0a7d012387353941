#include "os/signals.h"

#include <initializer_list>
#include <unistd.h>

namespace fio {
namespace {

volatile RestoreStep g_restore = nullptr;

void restore() {
    RestoreStep step = g_restore;
    if (step)
        step();
}

void on_quit(int sig) {
    restore();
    _exit(128 + sig);
}

void on_fatal(int sig) {
    restore();
    // SA_RESETHAND has put the default action back: raise it again so the
    // process ends the way the signal says (a core dump for SIGSEGV).
    raise(sig);
}

sigset_t quit_set() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGTERM);
    sigaddset(&s, SIGHUP);
    return s;
}

} // namespace

void set_restore_step(RestoreStep step) { g_restore = step; }

void install_signal_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_quit;
    sa.sa_mask = quit_set();
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);

    // SIGQUIT (Ctrl-\ on the terminal) dumps core like the faults do; the
    // restore step runs first all the same.
    struct sigaction fa {};
    fa.sa_handler = on_fatal;
    fa.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT})
        sigaction(sig, &fa, nullptr);

    ignore_write_signals();
}

void ignore_write_signals() {
    // A write past the file size limit fails (EFBIG) instead of ending the
    // program: the file layer takes back what it began and says so.  A write
    // into a closed pipe fails (EPIPE): an import whose reader has gone has
    // stored its rows and must say so, not die silently.
    struct sigaction ia {};
    ia.sa_handler = SIG_IGN;
    for (int sig : {SIGXFSZ, SIGPIPE})
        sigaction(sig, &ia, nullptr);
}

namespace {
// Guards of this thread now in place: only the outermost changes the mask.
thread_local int g_guards = 0;
} // namespace

FileGuard::FileGuard() {
    if (g_guards++ > 0)
        return;
    sigset_t s = quit_set();
    sigprocmask(SIG_BLOCK, &s, &old_);
}

FileGuard::~FileGuard() {
    if (--g_guards > 0)
        return;
    sigprocmask(SIG_SETMASK, &old_, nullptr);
}

} // namespace fio

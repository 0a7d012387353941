// How the program ends on a signal.  SIGINT, SIGTERM and SIGHUP run the
// restore step (the terminal puts itself back) and end the program with
// status 128 + signal; they are held off while a file operation runs, so that
// no file is ever left half-written.  Fatal signals (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT) and SIGQUIT run the restore step and then take their
// default action.  SIGXFSZ and SIGPIPE are ignored: a write past the file
// size limit, or into a pipe or socket whose reader has gone, fails like any
// other write (EFBIG, EPIPE) and is told where it happens.
#pragma once

#include <csignal>

namespace fio {

// The step every ending signal runs first.  It must be safe to call from a
// signal handler and more than once.  Null: nothing to restore.
using RestoreStep = void (*)();
void set_restore_step(RestoreStep step);

void install_signal_handlers();
// Only the ignored signals, for a program that keeps the default ending of
// the others (the command-line side).
void ignore_write_signals();

// Holds off SIGINT, SIGTERM and SIGHUP for as long as it lives; one that
// arrives meanwhile takes effect when the outermost guard ends.
class FileGuard {
  public:
    FileGuard();
    ~FileGuard();
    FileGuard(const FileGuard&) = delete;
    FileGuard& operator=(const FileGuard&) = delete;

  private:
    sigset_t old_{};
};

} // namespace fio

// The log of the store's failures: each operation that failed, told as one
// line (the time in UTC, the operation, the store as it describes itself,
// the reason) to the system log under the ident airticket, or appended to
// a file of the operator's (AIRTICKET_LOG).  The screens keep their own
// short messages; this is where the reasons behind them are kept.
#pragma once

#include "store/store.h"

#include <ctime>
#include <string>

namespace faillog {

// The line told for one failure, without its line end: the time as
// 2026-01-31T09:05:00Z, then "OPERATION on STORE: REASON".  Line breaks and
// tabs become blanks and every other control code or byte that is no UTF-8
// is written as \xNN, so that a line is one line and safe to show.
std::string line(std::time_t when, const char* operation, const std::string& store,
                 const std::string& reason);

class Log : public store::FailureSink {
  public:
    Log() = default;
    ~Log() override;
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Tells the failures to the file `path`: appended to, made with mode
    // 0600 when missing; a symbolic link or anything but a regular file is
    // refused.  False, with `error` telling why, when it cannot be opened.
    bool to_file(const std::string& path, std::string& error);
    // Tells them to the system log (the default).
    void to_system_log();

    void failed(const char* operation, const std::string& store,
                const std::string& reason) override;

    // How many operations failed, and the last one's line without its time.
    unsigned long count() const { return count_; }
    const std::string& last() const { return last_; }
    // What the program says on standard error as it ends: nothing when no
    // operation failed, else how many did and the last one, where the rest
    // are, and how many lines could not be written there.  Lines, each
    // with its line end.
    std::string summary() const;

  private:
    int fd_ = -1;         // the file, when not the system log
    std::string path_;    // its name, as given
    bool syslog_ = false; // the system log is open
    unsigned long count_ = 0;
    std::string last_;
    unsigned long unwritten_ = 0; // lines the file did not take
    int write_error_ = 0;         // why the last of them was not written
};

} // namespace faillog

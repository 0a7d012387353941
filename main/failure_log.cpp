#include "main/failure_log.h"

#include "console/picture.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace faillog {
namespace {

// Runs of line breaks and tabs as one blank, none at the end.
std::string one_line(const std::string& s) {
    std::string r;
    bool blank = false;
    for (char c : s) {
        if (c == '\n' || c == '\r' || c == '\t') {
            blank = true;
            continue;
        }
        if (blank && !r.empty())
            r += ' ';
        blank = false;
        r += c;
    }
    return con::shown(r);
}

std::string what(const char* operation, const std::string& store, const std::string& reason) {
    return one_line(std::string(operation) + " on " + store + ": " + reason);
}

} // namespace

std::string line(std::time_t when, const char* operation, const std::string& store,
                 const std::string& reason) {
    struct tm utc {};
    char stamp[32] = "";
    if (!gmtime_r(&when, &utc) ||
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
        std::strcpy(stamp, "(no time)");
    return std::string(stamp) + " " + what(operation, store, reason);
}

Log::~Log() {
    if (fd_ >= 0)
        ::close(fd_);
    if (syslog_)
        ::closelog();
}

bool Log::to_file(const std::string& path, std::string& error) {
    // Without waiting on a FIFO, and never through a link at its end.
    const int fd = ::open(
        path.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) {
        // A FIFO without a reader does not open for writing without waiting.
        error = errno == ELOOP   ? "it is a symbolic link"
                : errno == ENXIO ? "it is not a regular file"
                                 : std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = st.st_mode == 0 ? std::strerror(errno) : "it is not a regular file";
        ::close(fd);
        return false;
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    path_ = path;
    return true;
}

void Log::to_system_log() {
    if (!syslog_)
        ::openlog("airticket", LOG_PID, LOG_USER);
    syslog_ = true;
}

void Log::failed(const char* operation, const std::string& store, const std::string& reason) {
    ++count_;
    last_ = what(operation, store, reason);
    const std::string text = line(std::time(nullptr), operation, store, reason);
    if (fd_ < 0) {
        to_system_log();
        ::syslog(LOG_ERR, "%s", text.c_str());
        return;
    }
    // One write for the line: lines of counters sharing the file never mix.
    const std::string whole = text + "\n";
    const ssize_t n = ::write(fd_, whole.data(), whole.size());
    if (n == static_cast<ssize_t>(whole.size()))
        return;
    // A piece written stays: cutting it off could cut another counter's
    // line appended meanwhile.
    const int why = n < 0 ? errno : ENOSPC;
    ++unwritten_;
    write_error_ = why;
}

std::string Log::summary() const {
    if (count_ == 0)
        return "";
    const std::string where =
        fd_ >= 0 ? con::shown(path_) : std::string("the system log (ident airticket)");
    std::string s = "airticket: " + std::to_string(count_) +
                    (count_ == 1 ? " operation" : " operations") + " failed, told in " + where +
                    "; the last: " + last_ + "\n";
    if (unwritten_ > 0)
        s += "airticket: " + std::to_string(unwritten_) + " of them could not be written to " +
             where + ": " + std::strerror(write_error_) + "\n";
    return s;
}

} // namespace faillog

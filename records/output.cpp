#include "records/output.h"

#include <cerrno>
#include <unistd.h>

namespace rec {

Output::Output(int fd) : fd_(fd), buf_(new char[BLOCK]) {}

Output::Output() : fd_(-1), buf_(new char[BLOCK]) {}

void Output::write_out(const char* s, std::size_t n) {
    if (error_ != 0)
        return;
    if (fd_ < 0) {
        text_.append(s, n);
        return;
    }
    while (n > 0) {
        ssize_t w = ::write(fd_, s, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            error_ = w < 0 ? errno : EIO;
            return;
        }
        s += w;
        n -= static_cast<std::size_t>(w);
    }
}

bool Output::flush() {
    if (used_ > 0) {
        write_out(buf_.get(), used_);
        used_ = 0;
    }
    return ok();
}

char* format_int(char* p, long long n) {
    unsigned long long u =
        n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    if (n < 0)
        *p++ = '-';
    char digits[20];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    while (k > 0)
        *p++ = digits[--k];
    return p;
}

void Output::put_int(long long n) {
    char* p = room(24);
    commit(static_cast<std::size_t>(format_int(p, n) - p));
}

} // namespace rec

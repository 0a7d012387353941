/*
 * Collects output in a buffer that grows by doubling up to BLOCK and hands it on to a descriptor,
 * or to text_ when there is none. Space is reserved, filled, then committed; reserving flushes
 * when the block would overflow. The first write error stays in error_, and later data is dropped,
 * so success can be tested at the end.
 */
#include "records/output.h"

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace rec {

Output::Output(int fd) : fd_(fd) {}

Output::Output() : fd_(-1) {}

bool Output::make_room(std::size_t n) {
    if (n > BLOCK - used_) {
        flush();
        // Larger than a whole block: the buffer, now empty, cannot hold it.
        if (n > BLOCK)
            return false;
    }
    if (n <= size_ - used_)
        return true;
    std::size_t size = size_ == 0 ? FIRST : size_;
    while (size - used_ < n)
        size *= 2;
    if (size > BLOCK)
        size = BLOCK;
    std::unique_ptr<char[]> grown(new char[size]);
    if (used_ > 0)
        std::memcpy(grown.get(), buf_.get(), used_);
    buf_ = std::move(grown);
    size_ = size;
    return true;
}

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
        // A write may take just part of the data; the loop continues with the rest.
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
    // Negating as unsigned also handles the smallest long long, whose positive value does not fit
    // the signed type.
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

// Buffered output of the record tools: to a descriptor in large blocks, one
// write per block, or into a string (tests).  The buffer starts small and
// doubles as the output needs, up to a block, so a short output takes little
// memory; where it grows makes no difference to the bytes or the writes.  A
// failed write is kept and told by ok(); nothing after it is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace rec {

class Output {
  public:
    static constexpr std::size_t BLOCK = 1 << 20; // the most buffered before a write
    static constexpr std::size_t FIRST = 1 << 12; // the buffer's size at its first byte

    explicit Output(int fd);
    Output(); // into a string, read back with text()
    ~Output() { flush(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void put(const char* s, std::size_t n) {
        if (n > size_ - used_ && !make_room(n)) {
            write_out(s, n);
            return;
        }
        std::memcpy(buf_.get() + used_, s, n);
        used_ += n;
    }
    void put(const std::string& s) { put(s.data(), s.size()); }
    void put(const char* s) { put(s, std::strlen(s)); }
    void put(char c) {
        if (used_ == size_)
            make_room(1);
        buf_[used_++] = c;
    }
    void put_int(long long n);
    // Room for `n` more bytes in the buffer, written straight by the caller
    // and then taken with commit(); n is at most BLOCK.
    char* room(std::size_t n) {
        if (n > size_ - used_)
            make_room(n);
        return buf_.get() + used_;
    }
    void commit(std::size_t n) { used_ += n; }
    // Where the buffer ends now: the bytes put between two marks, with no
    // flush between them, are the difference.
    using Mark = std::size_t;
    Mark mark() const { return used_; }

    // Writes out what is buffered; false once any write has failed.
    bool flush();
    // Drops what is buffered and not written yet: a command that fails
    // midway writes none of it.
    void discard() { used_ = 0; }
    bool ok() const { return error_ == 0; }
    int error() const { return error_; } // the errno of the failed write
    const std::string& text() const { return text_; }
    // Writes out what is buffered and hands over the string written so
    // far, leaving it empty for what comes next.
    std::string take() {
        flush();
        std::string t;
        t.swap(text_);
        return t;
    }

  private:
    // Room for n more bytes, n more than the buffer has free: the buffer
    // grows while what it holds and n fit in a block, else it is written
    // out first.  False, with nothing buffered, for n over a block, which
    // the caller writes straight.
    bool make_room(std::size_t n);
    void write_out(const char* s, std::size_t n);
    int fd_;
    int error_ = 0;
    std::size_t used_ = 0;
    std::size_t size_ = 0;        // none until the first byte
    std::unique_ptr<char[]> buf_; // not cleared: only what is written is read
    std::string text_;
};

// The UTF-8 byte-order mark: written first, it tells a spreadsheet that the
// CSV after it is UTF-8 (some take a CSV for their own 8-bit encoding else).
inline void put_bom(Output& out) { out.put("\xEF\xBB\xBF", 3); }

// Decimal digits of n at p; returns the end.  At most 20 bytes.
char* format_int(char* p, long long n);

} // namespace rec

// Buffered output of the record tools: to a descriptor in large blocks, one
// write per block, or into a string (tests).  A failed write is kept and told
// by ok(); nothing after it is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace rec {

class Output {
  public:
    static constexpr std::size_t BLOCK = 1 << 20;

    explicit Output(int fd);
    Output(); // into a string, read back with text()
    ~Output() { flush(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void put(const char* s, std::size_t n) {
        if (n > BLOCK - used_) {
            flush();
            if (n > BLOCK) {
                write_out(s, n);
                return;
            }
        }
        std::memcpy(buf_.get() + used_, s, n);
        used_ += n;
    }
    void put(const std::string& s) { put(s.data(), s.size()); }
    void put(const char* s) { put(s, std::strlen(s)); }
    void put(char c) {
        if (used_ == BLOCK)
            flush();
        buf_[used_++] = c;
    }
    void put_int(long long n);
    // Room for `n` more bytes in the buffer, written straight by the caller
    // and then taken with commit(); n is at most BLOCK.
    char* room(std::size_t n) {
        if (n > BLOCK - used_)
            flush();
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

  private:
    void write_out(const char* s, std::size_t n);
    int fd_;
    int error_ = 0;
    std::size_t used_ = 0;
    std::unique_ptr<char[]> buf_; // not cleared: only what is written is read
    std::string text_;
};

// The UTF-8 byte-order mark: written first, it tells a spreadsheet that the
// CSV after it is UTF-8 (some take a CSV for their own 8-bit encoding else).
inline void put_bom(Output& out) { out.put("\xEF\xBB\xBF", 3); }

// Decimal digits of n at p; returns the end.  At most 20 bytes.
char* format_int(char* p, long long n);

} // namespace rec

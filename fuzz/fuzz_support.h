// Shared helpers of the fuzz targets, besides the test support's records,
// files, scratch folder and file interface guard: a file interface that
// reads and writes in pieces of the fuzzer's choosing, and a console backend
// that takes its keys from the input.
#pragma once

#include "console/console.h"
#include "os/fileio.h"
#include "tests/support/testsupport.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {

// A finding: says what broke and stops the run (the fuzzer keeps the input).
[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}
// Marks a target's own checking code: it runs with the sanitizers like all
// the rest, but is not traced for coverage, as its branches tell nothing
// about the code under test and would cost a call at every comparison.
#define FUZZ_CHECKER __attribute__((no_sanitize("coverage")))

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond))                                                                               \
            ::fuzz::broken("check failed: " #cond);                                                \
    } while (0)

// Every input runs in one scratch folder of the process, made in
// $AIRTICKET_FUZZ_DIR, else on a RAM disk where there is one; it goes when
// the process ends (a finding leaves it behind).
inline void enter_scratch_folder() {
    const char* base = std::getenv("AIRTICKET_FUZZ_DIR");
    if (!base || !*base)
        base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    static ScratchFolder folder(base, "airticket-fuzz");
}

// The file calls of the code under test, with reads and writes cut into
// pieces and interrupted as a pattern byte says: the code must carry on
// after every short or interrupted call.  Syncs are skipped, as they cost
// time and change nothing that a run can see.
class PiecemealSys : public fio::Sys {
  public:
    explicit PiecemealSys(std::uint8_t pattern) : pattern_(pattern) {}

    ssize_t read(int fd, void* buf, std::size_t n) override {
        if (interrupted())
            return -1;
        return fio::Sys::read(fd, buf, cut(n));
    }
    ssize_t write(int fd, const void* buf, std::size_t n) override {
        if (interrupted())
            return -1;
        return fio::Sys::write(fd, buf, cut(n));
    }
    int fsync(int) override { return 0; }

  private:
    // Pieces of 1 to 128 bytes when the low bits say so, else whole calls.
    std::size_t cut(std::size_t n) {
        if ((pattern_ & 3) == 0)
            return n;
        step_ = step_ * 1103515245u + 12345u + pattern_;
        std::size_t piece = 1 + (step_ >> 16) % (pattern_ & 2 ? 128 : 7);
        return n < piece ? n : piece;
    }
    bool interrupted() {
        if (!(pattern_ & 4) || ++calls_ % 3 != 0)
            return false;
        errno = EINTR;
        return true;
    }
    std::uint8_t pattern_;
    std::uint32_t step_ = 1;
    unsigned calls_ = 0;
};

// Keys from the input, one byte a key; once they run out every read gets
// Enter, so that line input always ends.
class InputKeys : public con::Backend {
  public:
    InputKeys(const std::uint8_t* data, std::size_t size)
        : data_(data), size_(size), old_(con::set_backend(this)) {}
    ~InputKeys() override { con::set_backend(old_); }
    InputKeys(const InputKeys&) = delete;
    InputKeys& operator=(const InputKeys&) = delete;

    int read_key(const con::Model&) override {
        ++reads_;
        if (pos_ < size_)
            return data_[pos_++];
        return con::KEY_ENTER;
    }
    void bell() override {}
    std::size_t used() const { return pos_; }
    std::size_t reads() const { return reads_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::size_t reads_ = 0;
    con::Backend* old_;
};

inline std::int16_t le16(const unsigned char* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

} // namespace fuzz

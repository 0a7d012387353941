// The records tool's buffered output: a buffer that grows from small to a
// block gives the same bytes, whole blocks written, and a failed write told.
#include "records/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using rec::Output;

constexpr std::size_t FIRST = Output::FIRST, BLOCK = Output::BLOCK;

// Puts `total` bytes into `out` in every way there is to put them, in
// pieces of many sizes (one over a block when `huge`), and returns them.
// Along the way a pointer from room() stays good while what is put fits the
// room it asked for.
std::string put_all(Output& out, std::size_t total, bool huge) {
    static const std::size_t sizes[] = {1, 7, 300, FIRST - 1, FIRST + 1, 5 * FIRST, 0, 64};
    std::string want;
    std::string piece;
    for (std::size_t k = 0; want.size() < total; ++k) {
        const std::size_t left = total - want.size();
        std::size_t n = huge && k == 3 ? BLOCK + 5 : sizes[k % 8];
        const char c = static_cast<char>('a' + k % 26);
        if (n == 0) { // a number
            const std::string digits = std::to_string(-static_cast<long long>(k) * 7919);
            if (digits.size() > left) {
                n = left;
            } else {
                out.put_int(-static_cast<long long>(k) * 7919);
                want += digits;
                continue;
            }
        }
        n = std::min(n, left);
        if (n == 1) {
            out.put(c);
            want += c;
        } else if (n == 64) { // room, then puts into it, then the room's own bytes
            char* p = out.room(n);
            const Output::Mark before = out.mark();
            out.put("0123456789", 10);
            out.put('!');
            EXPECT_EQ(out.mark() - before, 11u);
            EXPECT_EQ(std::string(p, 11), "0123456789!");
            std::memset(p + 11, c, n - 11);
            out.commit(n - 11);
            want += "0123456789!" + std::string(n - 11, c);
        } else {
            piece.assign(n, c);
            piece[0] = '<';
            piece[n - 1] = '>';
            out.put(piece.data(), piece.size());
            want += piece;
        }
    }
    return want;
}

// What a descriptor's file holds.
std::string held(int fd) {
    struct stat st;
    EXPECT_EQ(fstat(fd, &st), 0);
    std::string s(static_cast<std::size_t>(st.st_size), '\0');
    EXPECT_EQ(pread(fd, &s[0], s.size(), 0), st.st_size);
    return s;
}

TEST(Output, GrowsFromSmallToABlockAndWritesTheSameBytes) {
    struct Case {
        std::size_t total;
        bool huge;
    };
    for (const Case& c :
         {Case{1, false}, Case{FIRST - 1, false}, Case{FIRST, false}, Case{FIRST + 1, false},
          Case{3 * FIRST + 7, false}, Case{BLOCK - 1, false}, Case{BLOCK, false},
          Case{BLOCK + 1, false}, Case{2 * BLOCK + FIRST + 3, false}, Case{3 * BLOCK, true}}) {
        SCOPED_TRACE(std::to_string(c.total) + (c.huge ? " with a piece over a block" : ""));
        Output text;
        const std::string want = put_all(text, c.total, c.huge);
        ASSERT_EQ(want.size(), c.total);
        EXPECT_TRUE(text.flush());
        EXPECT_TRUE(text.text() == want);

        const int fd = memfd_create("output", MFD_CLOEXEC);
        ASSERT_GE(fd, 0);
        {
            Output out(fd);
            EXPECT_EQ(put_all(out, c.total, c.huge), want);
            // Up to a block nothing is written before the flush, so a
            // command that fails midway can drop it all.
            if (c.total <= BLOCK)
                EXPECT_EQ(held(fd).size(), 0u);
            else
                EXPECT_GE(held(fd).size(), c.total - BLOCK);
            EXPECT_TRUE(out.flush());
            EXPECT_TRUE(out.ok());
        }
        EXPECT_TRUE(held(fd) == want);
        ::close(fd);
    }
}

TEST(Output, DiscardDropsWhatTheBufferGrewTo) {
    const int fd = memfd_create("output", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        Output out(fd);
        put_all(out, 5 * FIRST + 3, false);
        out.discard();
        out.put("kept\n");
    }
    EXPECT_EQ(held(fd), "kept\n");
    ::close(fd);
}

// A descriptor whose writes fail: /dev/full, or a pipe nobody reads.
struct Failing {
    const char* what;
    int error;
    int open() const {
        if (error == ENOSPC)
            return ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        int p[2];
        if (pipe(p) != 0)
            return -1;
        ::close(p[0]);
        return p[1];
    }
};

TEST(Output, AWriteThatFailsWhereverTheBufferStandsIsTold) {
    const auto old = std::signal(SIGPIPE, SIG_IGN);
    for (const Failing& f : {Failing{"a full device", ENOSPC}, Failing{"a closed pipe", EPIPE}}) {
        // Failing at the flush, at the block the buffer grew to, at a
        // piece written straight.
        for (const std::size_t total : {std::size_t{1}, FIRST + 1, BLOCK, BLOCK + 1, 3 * BLOCK}) {
            const bool huge = total > 2 * BLOCK;
            SCOPED_TRACE(std::string(f.what) + ", " + std::to_string(total) +
                         (huge ? " with a piece over a block" : ""));
            const int fd = f.open();
            ASSERT_GE(fd, 0);
            {
                Output out(fd);
                put_all(out, total, huge);
                EXPECT_FALSE(out.flush());
                EXPECT_FALSE(out.ok());
                EXPECT_EQ(out.error(), f.error);
                // Nothing more is written, and the failure stays told.
                put_all(out, FIRST + 1, false);
                EXPECT_FALSE(out.flush());
                EXPECT_EQ(out.error(), f.error);
            }
            ::close(fd);
        }
    }
    std::signal(SIGPIPE, old);
}

TEST(Output, TakeHandsOverTheTextAndStartsAgain) {
    Output out;
    const std::string first = put_all(out, 2 * FIRST + 9, false);
    EXPECT_EQ(out.take(), first);
    EXPECT_EQ(out.text(), "");
    out.put("next");
    EXPECT_EQ(out.take(), "next");
}

} // namespace

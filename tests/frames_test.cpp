// The journal's frames: the checksum, the frame's layout, a read that keeps
// the whole frames and tells where a torn or corrupt tail begins, and an
// append that either adds a whole frame or leaves the file as it was.
#include "os/crc32c.h"
#include "os/frames.h"
#include "tests/fixtures.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

using fio::Frames;

TEST(Frames, ChecksumIsCrc32c) {
    EXPECT_EQ(fio::crc32c("", 0), 0u);
    EXPECT_EQ(fio::crc32c("123456789", 9), 0xE3069283u);
    EXPECT_EQ(fio::crc32c_more(fio::crc32c("1234", 4), "56789", 5), 0xE3069283u);
}

TEST(Frames, LayoutIsLengthChecksumPayload) {
    const std::string f = fio::frame("abc", 3);
    std::string head("\x03\0\0\0", 4);
    const std::uint32_t crc = fio::crc32c_more(fio::crc32c(head.data(), 4), "abc", 3);
    for (int i = 0; i < 4; ++i)
        head.push_back(static_cast<char>((crc >> (8 * i)) & 0xFFu));
    EXPECT_EQ(f, head + "abc");
}

// Three frames of different lengths, one after the other.
struct Three {
    std::string first = fio::frame("one", 3);
    std::string second = fio::frame("the second", 10);
    std::string last = fio::frame(std::string(300, 'x').data(), 300);
    std::string bytes() const { return first + second + last; }
    std::size_t before_last() const { return first.size() + second.size(); }
};

void expect_two_then(const Frames& f, std::size_t at, Frames::Tail tail) {
    EXPECT_EQ(f.payloads.size(), 2u);
    if (f.payloads.size() == 2) {
        EXPECT_EQ(f.payloads[0], "one");
        EXPECT_EQ(f.payloads[1], "the second");
    }
    EXPECT_EQ(f.whole, at);
    EXPECT_EQ(f.tail, tail);
}

TEST(Frames, WholeFramesReadBack) {
    const Three t;
    const std::string all = t.bytes();
    const Frames f = fio::scan_frames(all.data(), all.size());
    ASSERT_EQ(f.payloads.size(), 3u);
    EXPECT_EQ(f.payloads[2], std::string(300, 'x'));
    EXPECT_EQ(f.whole, all.size());
    EXPECT_EQ(f.tail, Frames::Tail::NONE);
    const Frames none = fio::scan_frames("", 0);
    EXPECT_TRUE(none.payloads.empty());
    EXPECT_EQ(none.tail, Frames::Tail::NONE);
}

// A kill mid-append: the last frame cut at every byte is dropped as torn.
TEST(Frames, TornEndIsDropped) {
    const Three t;
    const std::string all = t.bytes();
    for (std::size_t cut = t.before_last(); cut < all.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Frames f = fio::scan_frames(all.data(), cut);
        expect_two_then(f, t.before_last(),
                        cut == t.before_last() ? Frames::Tail::NONE : Frames::Tail::TORN);
    }
}

TEST(Frames, DamagedLastFrameIsRefused) {
    const Three t;
    const std::string all = t.bytes();
    // Every bit of the last frame flipped: a length that runs past the
    // bytes is torn, any other damage corrupt.
    for (std::size_t bit = 8 * t.before_last(); bit < 8 * all.size(); ++bit) {
        SCOPED_TRACE("bit " + std::to_string(bit));
        std::string bad = all;
        bad[bit / 8] = static_cast<char>(bad[bit / 8] ^ (1 << (bit % 8)));
        const Frames f = fio::scan_frames(bad.data(), bad.size());
        const std::uint32_t len =
            static_cast<unsigned char>(bad[t.before_last()]) |
            static_cast<unsigned char>(bad[t.before_last() + 1]) << 8 |
            static_cast<unsigned char>(bad[t.before_last() + 2]) << 16 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(bad[t.before_last() + 3])) << 24;
        const bool past = len <= fio::MAX_FRAME && len > t.last.size() - fio::FRAME_HEAD;
        expect_two_then(f, t.before_last(), past ? Frames::Tail::TORN : Frames::Tail::CORRUPT);
    }
    struct Case {
        const char* name;
        std::string head; // the last frame's length bytes
        Frames::Tail tail;
    };
    const Case cases[] = {
        {"zero length", std::string(4, '\0'), Frames::Tail::CORRUPT},
        {"longer than the file", std::string("\x2d\x01\0\0", 4), Frames::Tail::TORN},
        {"past the longest frame", std::string("\x01\0\0\x04", 4), Frames::Tail::CORRUPT},
        {"2^32-1", std::string("\xff\xff\xff\xff", 4), Frames::Tail::CORRUPT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad = all;
        bad.replace(t.before_last(), 4, c.head);
        expect_two_then(fio::scan_frames(bad.data(), bad.size()), t.before_last(), c.tail);
    }
    // A damaged frame hides the whole frames behind it.
    std::string bad = t.first + t.last + t.second;
    bad[t.first.size() + fio::FRAME_HEAD] ^= 1;
    const Frames f = fio::scan_frames(bad.data(), bad.size());
    EXPECT_EQ(f.payloads.size(), 1u);
    EXPECT_EQ(f.whole, t.first.size());
    EXPECT_EQ(f.tail, Frames::Tail::CORRUPT);
}

class FrameFile : public InTempDir {
  protected:
    int open_rw() { return ::open("journal", O_RDWR | O_CREAT | O_CLOEXEC, 0600); }
};

TEST_F(FrameFile, ReadsTheFileAsTheScanDoes) {
    const Three t;
    write_file("journal", t.bytes().substr(0, t.bytes().size() - 1));
    const int fd = open_rw();
    ASSERT_GE(fd, 0);
    Frames f;
    ASSERT_TRUE(fio::read_frames(fd, f));
    expect_two_then(f, t.before_last(), Frames::Tail::TORN);
    ::close(fd);
}

TEST_F(FrameFile, AppendCutsATornTailAndSyncs) {
    const Three t;
    write_file("journal", t.first + t.last.substr(0, 7));
    const int fd = open_rw();
    ASSERT_GE(fd, 0);
    Frames f;
    ASSERT_TRUE(fio::read_frames(fd, f));
    off_t end = static_cast<off_t>(f.whole);
    ASSERT_TRUE(fio::append_frame(fd, end, "the second", 10));
    ASSERT_TRUE(fio::append_frame(fd, end, std::string(300, 'x').data(), 300));
    ::close(fd);
    EXPECT_EQ(read_file("journal"), t.bytes());
    EXPECT_EQ(end, static_cast<off_t>(t.bytes().size()));
}

TEST_F(FrameFile, AppendRefusesAnEmptyOrOverlongPayload) {
    write_file("journal", "");
    const int fd = open_rw();
    ASSERT_GE(fd, 0);
    off_t end = 0;
    errno = 0;
    EXPECT_FALSE(fio::append_frame(fd, end, "", 0));
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_FALSE(fio::append_frame(fd, end, "", fio::MAX_FRAME + 1));
    EXPECT_EQ(errno, EINVAL);
    ::close(fd);
    EXPECT_EQ(read_file("journal"), "");
    EXPECT_EQ(end, 0);
}

// Every call of an append failing, and every write coming up short: the
// file holds the frame whole or is as it was, torn tail and all cut back
// to the whole frames only where the append went on past that cut.
TEST_F(FrameFile, AppendIsWholeOrNothingUnderEveryFault) {
    const Three t;
    const std::string before = t.first + t.second;
    each_fault([&](FaultySys& sys) {
        write_file("journal", before + "torn");
        const int fd = open_rw();
        ASSERT_GE(fd, 0);
        off_t end = static_cast<off_t>(before.size());
        bool ok;
        {
            UseSys use(&sys);
            errno = 0;
            ok = fio::append_frame(fd, end, std::string(300, 'x').data(), 300);
            if (!ok) {
                EXPECT_NE(errno, 0);
            }
        }
        ::close(fd);
        const std::string now = read_file("journal");
        if (ok) {
            EXPECT_EQ(now, t.bytes());
            EXPECT_EQ(end, static_cast<off_t>(t.bytes().size()));
        } else {
            EXPECT_TRUE(now == before || now == before + "torn") << now.size();
            EXPECT_EQ(end, static_cast<off_t>(before.size()));
        }
    });
}

// A write that reports no bytes written and no error.
class WritesNothing : public fio::Sys {
  public:
    ssize_t write(int, const void*, std::size_t) override { return 0; }
};

TEST_F(FrameFile, AWriteOfNothingIsAnError) {
    write_file("journal", "");
    const int fd = open_rw();
    ASSERT_GE(fd, 0);
    off_t end = 0;
    WritesNothing sys;
    {
        UseSys use(&sys);
        errno = 0;
        EXPECT_FALSE(fio::append_frame(fd, end, "x", 1));
        EXPECT_EQ(errno, EIO);
    }
    ::close(fd);
    EXPECT_EQ(read_file("journal"), "");
}

// A read that fails: the frames are not told as read.
class ReadsFail : public fio::Sys {
  public:
    ssize_t read(int, void*, std::size_t) override {
        errno = EIO;
        return -1;
    }
};

TEST_F(FrameFile, AFailedReadIsTold) {
    write_file("journal", fio::frame("one", 3));
    const int fd = open_rw();
    ASSERT_GE(fd, 0);
    ReadsFail sys;
    Frames f;
    {
        UseSys use(&sys);
        errno = 0;
        EXPECT_FALSE(fio::read_frames(fd, f));
        EXPECT_EQ(errno, EIO);
    }
    ::close(fd);
}

} // namespace

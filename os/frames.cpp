/*
 * Encodes payloads as checksummed frames and decodes them again, in memory and on an open file.
 * Reading gathers the whole file into one buffer, and scan_frames walks it from byte 0 until
 * something is not a whole frame. The offset where it stops is what append_frame expects as `end`,
 * so a file is scanned before it is appended to.
 */
#include "os/frames.h"

#include "os/crc32c.h"
#include "os/fileio.h"

#include <cerrno>
#include <unistd.h>

namespace fio {

namespace {

void put32(char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((v >> (8 * i)) & 0xFFu);
}

std::uint32_t get32(const char* p) {
    std::uint32_t v = 0;
    // The cast to unsigned char keeps a byte such as 0x80 from being sign-extended over the higher
    // bytes.
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t{static_cast<unsigned char>(p[i])} << (8 * i);
    return v;
}

// The checksum of a frame: over its length bytes and its payload.
std::uint32_t frame_crc(const char* length, const char* payload, std::size_t n) {
    return crc32c_more(crc32c(length, 4), payload, n);
}

} // namespace

std::string frame(const void* payload, std::size_t n) {
    std::string f(FRAME_HEAD, '\0');
    put32(&f[0], static_cast<std::uint32_t>(n));
    f.append(static_cast<const char*>(payload), n);
    // Computed last, since it covers the length bytes put in above; the addresses are taken afresh
    // because append may have moved the string.
    put32(&f[4], frame_crc(&f[0], f.data() + FRAME_HEAD, n));
    return f;
}

Frames scan_frames(const char* data, std::size_t n) {
    Frames out;
    std::size_t at = 0;
    while (at < n) {
        const std::size_t left = n - at;
        if (left < FRAME_HEAD) {
            out.tail = Frames::Tail::TORN;
            break;
        }
        const std::size_t len = get32(data + at);
        if (len == 0 || len > MAX_FRAME) {
            out.tail = Frames::Tail::CORRUPT;
            break;
        }
        // Cannot wrap, as `left` is at least FRAME_HEAD here. With 20 bytes left, a length of 12
        // fits and 13 is torn. This must precede the checksum, which reads `len` bytes.
        if (len > left - FRAME_HEAD) {
            out.tail = Frames::Tail::TORN;
            break;
        }
        const char* payload = data + at + FRAME_HEAD;
        if (get32(data + at + 4) != frame_crc(data + at, payload, len)) {
            out.tail = Frames::Tail::CORRUPT;
            break;
        }
        out.payloads.emplace_back(payload, len);
        // A 5-byte payload moves `at` by 13. After a bad frame the scan stops for good, so `whole`
        // never counts later frames.
        at += FRAME_HEAD + len;
    }
    out.whole = at;
    return out;
}

bool read_frames(int fd, Frames& out) {
    if (sys().lseek(fd, 0, SEEK_SET) != 0)
        return false;
    std::string bytes;
    char buf[READ_BLOCK / 4];
    for (;;) {
        const ssize_t got = sys().read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        bytes.append(buf, static_cast<std::size_t>(got));
    }
    out = scan_frames(bytes.data(), bytes.size());
    return true;
}

bool append_frame(int fd, off_t& end, const void* payload, std::size_t n) {
    if (n == 0 || n > MAX_FRAME) {
        errno = EINVAL;
        return false;
    }
    const std::string f = frame(payload, n);
    struct stat st {};
    bool ok = sys().fstat(fd, &st) == 0 && (st.st_size == end || sys().ftruncate(fd, end) == 0) &&
              sys().lseek(fd, end, SEEK_SET) == end;
    if (ok) {
        // Cleared so that a stale errno is not reported for a short write that sets none.
        errno = 0;
        ok = write_all(fd, f.data(), f.size()) && sys().fsync(fd) == 0;
        if (!ok) {
            // A write that wrote nothing and said no more is told as EIO.  A
            // cut that fails too leaves a torn frame, which a read drops and
            // the next append cuts off.
            const int err = errno != 0 ? errno : EIO;
            (void)sys().ftruncate(fd, end);
            errno = err;
        }
    }
    // `end` moves only after the sync, so a failed append can be retried at the same offset.
    if (ok)
        end += static_cast<off_t>(f.size());
    return ok;
}

} // namespace fio

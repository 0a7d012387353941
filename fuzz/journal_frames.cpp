// The journal over arbitrary bytes.  Input: a pattern byte for the file
// calls (pieces, interruptions), then the journal file.
//
// The scan keeps whole frames only, and they are exactly the bytes up to
// where it says the tail begins; every payload, and the input itself, either
// decodes to an entry whose encoding is those very bytes or is refused; the
// file read through the file calls gives what the scan of its bytes gives;
// an append lands where the whole frames end and reads back as one more.
#include "fuzz/fuzz_support.h"
#include "os/frames.h"
#include "store/journal.h"

#include <string>
#include <unistd.h>

namespace {

// A decoded entry encodes back to the same bytes; anything else is refused.
void check_entry(const std::string& bytes) {
    store::JournalEntry e;
    if (store::decode(bytes.data(), bytes.size(), e))
        FUZZ_CHECK(store::encode(e) == bytes);
}

bool same(const fio::Frames& a, const fio::Frames& b) {
    return a.payloads == b.payloads && a.whole == b.whole && a.tail == b.tail;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    fuzz::enter_scratch_folder();
    const std::uint8_t pattern = data[0];
    const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);

    const fio::Frames f = fio::scan_frames(file.data(), file.size());
    FUZZ_CHECK(f.whole <= file.size());
    FUZZ_CHECK((f.tail == fio::Frames::Tail::NONE) == (f.whole == file.size()));
    std::string reframed;
    for (const std::string& p : f.payloads) {
        FUZZ_CHECK(!p.empty() && p.size() <= fio::MAX_FRAME);
        reframed += fio::frame(p.data(), p.size());
        check_entry(p);
    }
    FUZZ_CHECK(reframed == file.substr(0, f.whole));
    check_entry(file);

    // Through the file calls, cut into pieces and interrupted.
    write_file("journal", file);
    fuzz::PiecemealSys sys(pattern);
    UseSys use(&sys);
    const int fd = ::open("journal", O_RDWR | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    fio::Frames read;
    FUZZ_CHECK(fio::read_frames(fd, read));
    FUZZ_CHECK(same(read, f));
    off_t end = static_cast<off_t>(f.whole);
    const std::string payload = file.empty() ? std::string("x") : file;
    FUZZ_CHECK(fio::append_frame(fd, end, payload.data(), payload.size()));
    FUZZ_CHECK(static_cast<std::size_t>(end) == f.whole + fio::FRAME_HEAD + payload.size());
    fio::Frames after;
    FUZZ_CHECK(fio::read_frames(fd, after));
    ::close(fd);
    FUZZ_CHECK(after.tail == fio::Frames::Tail::NONE &&
               after.payloads.size() == f.payloads.size() + 1 && after.payloads.back() == payload);
    FUZZ_CHECK(read_file("journal") == reframed + fio::frame(payload.data(), payload.size()));
    return 0;
}

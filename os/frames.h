// A file of frames, each one payload that is either there whole or not at
// all: the journal beside the data files.  A frame is
//
//   u32 length of the payload (1 to MAX_FRAME), little-endian
//   u32 CRC-32C (crc32c.h) of those four length bytes and the payload
//   the payload
//
// and the frames follow one another from the file's first byte.  An append
// cut short (a kill, a full disk) leaves a torn frame at the end; a read
// takes the whole frames before it and says where the tail that is not a
// whole frame begins, so that the next append starts there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace fio {

inline constexpr std::size_t FRAME_HEAD = 8;
// The longest payload: more than the largest change's entry, less than a
// length that a flipped bit could make up.
inline constexpr std::size_t MAX_FRAME = std::size_t{64} * 1024 * 1024;

// The frame of a payload of 1 to MAX_FRAME bytes.
std::string frame(const void* payload, std::size_t n);

// What a read of frames found.
struct Frames {
    // What follows the whole frames.
    enum class Tail {
        NONE,    // nothing: the frames end where the bytes do
        TORN,    // a frame's head or payload that the bytes end inside
        CORRUPT, // a frame whose length is 0 or past MAX_FRAME, or whose checksum is wrong
    };
    std::vector<std::string> payloads; // of the whole frames, in order
    std::size_t whole = 0;             // bytes of whole frames: where the tail begins
    Tail tail = Tail::NONE;
};

// The whole frames in `n` bytes at `data`, up to the first that is not one.
Frames scan_frames(const char* data, std::size_t n);

// The whole frames of the open file fd, read from its start through
// fio::sys().  False, errno telling why, when a read fails.
bool read_frames(int fd, Frames& out);

// Appends the frame of the payload at `end`, the end of the file's whole
// frames (Frames::whole), cutting off whatever lies beyond it first, and
// syncs the file (fd open for writing, not in append mode); `end` then moves past the new frame. On
// any failure (a write that fails or comes up short, a failed sync) the file is cut back to `end`
// and false is returned, errno telling why the step failed (EINVAL for a payload of no bytes or
// longer than MAX_FRAME).
bool append_frame(int fd, off_t& end, const void* payload, std::size_t n);

} // namespace fio

// Shared helpers of the tests: a fresh folder per test, file bytes, records,
// and a file interface that fails on request.
#pragma once

#include "console.h"
#include "fileio.h"
#include "headless.h"
#include "passanger.h"
#include "ticket.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// The bytes of a record object.
template <class R> std::string bytes_of(const R& r) {
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}
PASSANGER passenger(std::int16_t tno, std::int16_t sno, const char* name = "NAME", char cls = 'E',
                    const char* address = "ADDR", char sex = 'M', std::int16_t age = 30);
std::string records(const std::vector<PASSANGER>& ps);
// The flight file as the program creates it.
std::string default_flights();

// A row of the screen holding `s` from `column`, blank elsewhere.
std::string line_at(int column, const std::string& s);

// Runs every test in a fresh, empty folder of its own, with the headless
// console installed.
class InTempDir : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string row(int r) const { return con::row_text(r); }
    // The text at (column, row), `n` cells long.
    std::string text_at(int column, int row, std::size_t n) const {
        return con::row_text(row).substr(column - 1, n);
    }
    unsigned char attr(int column, int row) const { return con::model().at(column, row).attr; }
    con::Headless keys;

  private:
    std::string dir_;
    std::string old_;
};

// A file interface that makes chosen calls fail: call number `fail_at`
// (counting every call from 1) fails, or comes up short for reads and writes
// when `short_io` is set.  Calls can be limited to one path's descriptors.
class FaultySys : public fio::Sys {
  public:
    int fail_at = 0;
    bool short_io = false;
    int calls = 0;
    bool failed = false; // the chosen call came and was made to fail

    int open(const char* path, int flags, mode_t mode) override;
    ssize_t read(int fd, void* buf, std::size_t n) override;
    ssize_t write(int fd, const void* buf, std::size_t n) override;
    off_t lseek(int fd, off_t off, int whence) override;
    int fstat(int fd, struct stat* st) override;
    int access(const char* path, int mode) override;
    ssize_t readlink(const char* path, char* buf, std::size_t n) override;
    int fchown(int fd, uid_t owner, gid_t group) override;
    int fsync(int fd) override;
    int ftruncate(int fd, off_t len) override;
    int rename(const char* from, const char* to) override;
    int unlink(const char* path) override;
    int close(int fd) override;

  private:
    bool hit(int err);
};

// Installs a file interface for as long as it lives.
struct UseSys {
    explicit UseSys(fio::Sys* s) : old(fio::set_sys(s)) {}
    ~UseSys() { fio::set_sys(old); }
    fio::Sys* old;
};

#include <functional>

// A headless console that keeps a copy of the screen as it stands at every
// key read, and runs `at_key` there (when set) before the key is handed out.
class Recorder : public con::Headless {
  public:
    std::vector<con::Model> screens;
    std::function<void()> at_key;
    int read_key(const con::Model& m) override;
};

// A row of a kept screen as bytes, and `n` cells of it from `column`.
std::string row_of(const con::Model& m, int row);
std::string text_of(const con::Model& m, int column, int row, std::size_t n);

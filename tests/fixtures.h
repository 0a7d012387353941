// The fixtures and checks of the unit tests: a fresh folder and console per
// test, screens kept at every key, a file interface that fails on request.
// The records and files they are made of come from the test support.
#pragma once

#include "console/console.h"
#include "console/headless.h"
#include "console/picture.h"
#include "os/fileio.h"
#include "tests/support/teststore.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A row of the screen holding `s` from `column`, blank elsewhere.
std::string line_at(int column, const std::string& s);

// The passengers of the ticket screens' tests, tickets 1 to 3: ASHA and
// CHITRA in economy on flights 1 and 3, BOB in executive on flight `sno`.
PASSANGER asha();
PASSANGER bob(std::int16_t sno);
PASSANGER chitra();

// Runs every test in a fresh, empty folder of its own, with the headless
// console installed, on the store under test without any data
// (support/teststore.h).
class InTempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_.emplace("", "airticket-test");
        teststore::begin();
    }
    void TearDown() override {
        teststore::end();
        folder_.reset();
    }
    std::string row(int r) const { return con::row_text(r); }
    // The text at (column, row), `n` cells long.
    std::string text_at(int column, int row, std::size_t n) const {
        return con::row_text(row).substr(static_cast<std::size_t>(column - 1), n);
    }
    unsigned char attr(int column, int row) const { return con::model().at(column, row).attr; }
    con::Headless keys;

  private:
    std::optional<ScratchFolder> folder_;
};

// The same, with the twelve default flights stored.
class OnDefaultFlights : public InTempDir {
  protected:
    void SetUp() override {
        InTempDir::SetUp();
        teststore::put_flights(default_flights());
    }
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
    int renameat(int dirfd, const char* from, const char* to) override;
    int link_open(int fd, int dirfd, const char* to) override;
    int unlink(const char* path) override;
    int close(int fd) override;
    // Relative to a folder held open (a store's on a folder named to it);
    // on the working folder these are the calls above.
    int openat(int dir, const char* path, int flags, mode_t mode) override;
    int unlinkat(int dir, const char* path) override;
    ssize_t readlinkat(int dir, const char* path, char* buf, std::size_t n) override;
    int faccessat(int dir, const char* path, int mode) override;

  private:
    bool hit(int err);
};

#include <functional>

// Every fault of an operation: `run` is called again and again, with file
// call `first`, then `first + 1` ... of `sys` made to fail, until a run in
// which that call never came (or after call `last`, when given); all of it
// once with calls that fail and once with reads and writes that come up
// short.  `run` puts its files in place, then makes the calls it tests with
// `sys` put in place (UseSys), then checks what they left.  Each run is
// traced with its call.  It gives up, failing the test, past call 1000.
void each_fault(const std::function<void(FaultySys& sys)>& run, int first = 1, int last = 0);

// A headless console that keeps a copy of the screen as it stands at every
// key read, and runs `at_key` there (when set) before the key is handed out.
class Recorder : public con::Headless {
  public:
    std::vector<con::Model> screens;
    std::function<void()> at_key;
    int read_key(const con::Model& m) override;
    // Types `script` and runs `screen`: true when it returned having read
    // every key of the script and no other.  A screen that waits for a key
    // past the script fails the test with the key it waited at.
    bool runs(const std::string& script, const std::function<void()>& screen);
};

// A row of a kept screen as bytes, and `n` cells of it from `column`.
std::string row_of(const con::Model& m, int row);
std::string text_of(const con::Model& m, int column, int row, std::size_t n);

// ---- records as the reservation stores them ---------------------------------

// The two bytes of a little-endian 16-bit field.
std::string le16(int v);
// The record a booking stores: `base` is what the record buffer held
// before, the fields go at their offsets, and the bytes behind a text's
// terminator are zeros whatever the buffer held.
std::string record(std::string base, char cls, const std::string& name, const std::string& address,
                   char sex, int sno, int age, int tno);

// ---- screens as pictures ----------------------------------------------------
//
// A test shows the screen it expects as a picture: a raw string literal of
// the rows as con::picture draws them, a row a line, code page 437 as UTF-8,
// the blanks at the end of each row left out (the newline that begins the
// literal does not count):
//
//   EXPECT_TRUE(looks_like(con::model(), R"(
//   ┌─── ...
//   )"));
//
// On a difference both pictures are shown, the rows that differ marked.

// The picture `got` is the picture `want`.
::testing::AssertionResult same_picture(const std::string& got, const std::string& want);
// Rows first_row to last_row of the screen are the picture `want`.
::testing::AssertionResult looks_like(const con::Model& m, const std::string& want,
                                      int first_row = 1, int last_row = con::HEIGHT);
// The colours of rows first_row to last_row as a picture: each cell as the
// character that `legend` gives its attribute ('?' for one not there), the
// blanks at the end of each row left out.
std::string colours(const con::Model& m, const std::map<unsigned char, char>& legend,
                    int first_row = 1, int last_row = con::HEIGHT);

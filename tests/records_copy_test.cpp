// airticket-records copy --to FOLDER: all or nothing at any failure.
#include "tests/records_run.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

class CopyToFolder : public OnDefaultFlights {
  protected:
    void SetUp() override {
        OnDefaultFlights::SetUp();
        passengers_ = records({passenger(1, 1), passenger(2, 3, "B"), passenger(3, 12, "C")});
        write_file("PASS.DAT", passengers_);
        here_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(here_, 0);
    }
    void TearDown() override {
        ::close(here_);
        OnDefaultFlights::TearDown();
    }
    // The copy into `to`, from the folder of the test, which is current again
    // afterwards (the copy works in the folder it copies into).
    Outcome copy(const std::string& to) {
        const Outcome got = records_run({"copy", "--to", to});
        EXPECT_EQ(::fchdir(here_), 0);
        return got;
    }
    static void remove_folder(const std::string& dir) {
        for (const char* name : {"TICKET.DAT", "PASS.DAT"})
            ::unlink((dir + "/" + name).c_str());
        ::rmdir(dir.c_str());
    }
    std::string passengers_;
    int here_ = -1;
};

// Every file call of the copy failing or coming up short in turn: the copy
// is told done with both files whole, or told failed and leaves nothing,
// not even the folder it made.
TEST_F(CopyToFolder, AnyFailureLeavesNothingAndSuccessLeavesBothWhole) {
    int failed = 0;
    each_fault([&](FaultySys& faulty) {
        remove_folder("to");
        Outcome got;
        {
            UseSys use(&faulty);
            got = copy("to");
        }
        if (got.status == 0) {
            EXPECT_EQ(read_file("to/TICKET.DAT"), default_flights());
            EXPECT_EQ(read_file("to/PASS.DAT"), passengers_);
        } else {
            ++failed;
            EXPECT_EQ(got.status, 2) << got.err;
            EXPECT_NE(got.err.find("nothing was copied"), std::string::npos) << got.err;
            EXPECT_FALSE(file_exists("to")) << got.err;
        }
    });
    EXPECT_GT(failed, 0);
}

// Every write fails, as on a full disk.
struct FullDisk : fio::Sys {
    ssize_t write(int, const void*, std::size_t) override {
        errno = ENOSPC;
        return -1;
    }
};

TEST_F(CopyToFolder, AFullDiskLeavesNoFileAndSaysWhy) {
    ASSERT_EQ(::mkdir("there", 0755), 0);
    for (const std::string to : {"new", "there"}) {
        FullDisk full;
        Outcome got;
        {
            UseSys use(&full);
            got = copy(to);
        }
        EXPECT_EQ(got.status, 2);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, "airticket-records: copy: cannot store into " + to +
                               ": cannot write TICKET.DAT: No space left on device; nothing was "
                               "copied\n");
        // A folder that was there stays, empty; one made for the copy goes.
        EXPECT_EQ(file_exists(to), to == "there");
        EXPECT_FALSE(file_exists(to + "/TICKET.DAT"));
        EXPECT_FALSE(file_exists(to + "/PASS.DAT"));
    }
}

// What a kill between the two renames leaves, the copied flights and no
// passenger file, and a passenger file of no whole record: the next copy
// fills it.
TEST_F(CopyToFolder, AFolderWithFlightsAndNoPassengersIsFilled) {
    const std::string other = bytes_of(flight("XX1", "A", "B", 1, 2));
    for (const char* pass : {"", "short"}) {
        remove_folder("to");
        ASSERT_EQ(::mkdir("to", 0755), 0);
        write_file("to/TICKET.DAT", other);
        if (*pass)
            write_file("to/PASS.DAT", std::string(PASSENGER_SIZE - 1, 'x'));
        const Outcome got = copy("to");
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(read_file("to/TICKET.DAT"), default_flights());
        EXPECT_EQ(read_file("to/PASS.DAT"), passengers_);
    }
}

} // namespace

// airticket-records copy --to FOLDER: all or nothing at any failure.
#include "open/open.h"
#include "tests/records_run.h"

#include <cerrno>
#include <cstring>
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
    // The copy into `to`, from the folder of the test, which is made current
    // again afterwards, whatever the copy did.
    Outcome copy(const std::string& to) {
        const Outcome got = records_run({"copy", "--to", to});
        EXPECT_EQ(::fchdir(here_), 0);
        return got;
    }
    static void remove_folder(const std::string& dir) {
        for (const char* name : {"TICKET.DAT", "PASS.DAT", "airticket.journal"})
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

// Stores of two folders, neither the working one, open at once in one
// process: each keeps to its own folder, and a copy from one into the
// other (named relative to the first, as if started there) leaves the
// working folder as it was.
TEST_F(CopyToFolder, CopiesBetweenTheStoresOfTwoOtherFolders) {
    ASSERT_EQ(::mkdir("a", 0755), 0);
    ASSERT_EQ(::mkdir("b", 0755), 0);
    store::Opened a = store::open("a");
    store::Opened b = store::open("./b");
    ASSERT_TRUE(a.store && b.store) << a.refusal << b.refusal;
    ASSERT_EQ(a.store->create_flights(), store::Store::Create::CREATED);
    const std::vector<PASSANGER> ps = {passenger(1, 1), passenger(2, 5, "B")};
    std::vector<store::Passenger> stored(ps.size());
    for (std::size_t i = 0; i < ps.size(); ++i)
        std::memcpy(stored[i].bytes, &ps[i], sizeof stored[i].bytes);
    ASSERT_EQ(b.store->load(nullptr, store::source_of({stored[1]}), {}),
              store::Store::Load::LOADED);
    for (const store::Passenger& p : stored)
        ASSERT_TRUE(a.store->add_passenger(p));
    EXPECT_EQ(read_file("a/TICKET.DAT"), default_flights());
    EXPECT_EQ(read_file("a/PASS.DAT"), records(ps));
    EXPECT_EQ(read_file("b/PASS.DAT"), records({ps[1]}));
    EXPECT_FALSE(file_exists("b/TICKET.DAT"));
    EXPECT_EQ(read_file("PASS.DAT"), passengers_);

    const Outcome got = records_run({"-C", "a", "copy", "--to", "c"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, "copy: 12 flights and 2 passengers copied into c\n");
    EXPECT_EQ(read_file("a/c/TICKET.DAT"), default_flights());
    EXPECT_EQ(read_file("a/c/PASS.DAT"), records(ps));
    EXPECT_FALSE(file_exists("c"));
    // The working folder is still the test's, and its files untouched.
    struct stat here {
    }, now{};
    ASSERT_EQ(::fstat(here_, &here), 0);
    ASSERT_EQ(::stat(".", &now), 0);
    EXPECT_TRUE(here.st_dev == now.st_dev && here.st_ino == now.st_ino);
    EXPECT_EQ(read_file("PASS.DAT"), passengers_);
    EXPECT_EQ(read_file("TICKET.DAT"), default_flights());
}

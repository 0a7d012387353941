// Runs airticket-records in the test's own process, on the current folder,
// with its output caught in strings.
#pragma once

#include "records/records.h"
#include "tests/fixtures.h"

#include <cstdlib>
#include <string>
#include <vector>

struct Outcome {
    int status;
    std::string out, err;
};

inline Outcome records_run(std::vector<std::string> args, int in_fd = 0) {
    args.insert(args.begin(), "airticket-records");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    rec::Output out, err;
    rec::Io io{out, err, in_fd};
    const int status = rec::run(static_cast<int>(args.size()), argv.data(), io);
    out.flush();
    err.flush();
    return Outcome{status, out.text(), err.text()};
}

// The hand-made records of the fixture, written into the current folder.
inline void make_fixture() {
    const std::string cmd = std::string("bash '") + RECORDS_FIXTURE + "/make.sh' .";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// A flight record.
inline std::string flight_record(const char* fltno, const char* from, const char* to,
                                 std::int16_t eco, std::int16_t exe) {
    TICKET t;
    std::strncpy(t.fltno, fltno, sizeof t.fltno);
    std::strncpy(t.from, from, sizeof t.from);
    std::strncpy(t.to, to, sizeof t.to);
    t.ecofair = eco;
    t.exefair = exe;
    return bytes_of(t);
}

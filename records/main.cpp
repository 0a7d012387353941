// airticket-records: export, report, check, print a ticket and import a
// group of bookings, on the data files of the current folder.
#include "filestore/file_store.h"
#include "records/records.h"

#include <csignal>

int main(int argc, char* argv[]) {
    // A write past the file size limit fails like any other write.
    std::signal(SIGXFSZ, SIG_IGN);
    // The data: the files of the current folder.
    filestore::install();
    rec::Output out(1);
    rec::Output err(2);
    rec::Io io{out, err, 0};
    return rec::run(argc, argv, io);
}

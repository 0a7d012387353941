// airticket-records: export, report, check, print a ticket and import a
// group of bookings, on the data files of the current folder.
#include "open/open.h"
#include "os/signals.h"
#include "records/records.h"
#include "store/journal.h"

int main(int argc, char* argv[]) {
    // A write past the file size limit or into a closed pipe fails like any
    // other write, and is told.
    fio::ignore_write_signals();
    // Every change a command makes is written into the journal as this
    // user's, on this host and terminal, by the command that made it.
    store::set_origin(store::local_origin("airticket-records"));
    // The data: the files of the current folder, unless the command line
    // names others.
    static store::Opened files = store::open(".");
    store::install(files.store.get());
    rec::Output out(1);
    rec::Output err(2);
    rec::Io io{out, err, 0};
    return rec::run(argc, argv, io);
}

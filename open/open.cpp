/*
 * Sorts a target by its text alone into a database address, a refused text or a folder, and passes
 * folders on to open_folder, which can also be called directly to skip that sorting.
 */
#include "open/open.h"

#include "filestore/file_store.h"
#include "pgstore/address.h"
#include "pgstore/pgstore.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

Opened open(const std::string& target, const Way& way) {
    Opened opened;
    switch (pg::target(target)) {
    case pg::Target::ADDRESS:
        opened.database = true;
        // The folder settings of `way`, `in` and `make_folder`, play no part for a database.
        opened.store = std::make_unique<pgstore::PgStore>(
            target,
            way.absent_empty ? pgstore::PgStore::Absent::EMPTY : pgstore::PgStore::Absent::REFUSED);
        return opened;
    case pg::Target::NO_SCHEME:
        opened.refusal = pg::not_an_address(target, "a store", "a folder is given as ./NAME");
        return opened;
    case pg::Target::FOLDER:
        break;
    }
    return open_folder(target, way);
}

Opened open_folder(const std::string& folder, const Way& way) {
    Opened opened;
    if (way.make_folder) {
        if (::mkdirat(way.in, folder.c_str(), 0777) == 0) {
            // Stays true even if entering the folder fails below, so a result can carry both
            // `made` and a refusal.
            opened.made = true;
        } else if (errno != EEXIST) {
            opened.unmade = true;
            opened.refusal = std::strerror(errno);
            return opened;
        }
    }
    // Just the exact text "." matches; "./" takes the descriptor path below.
    if (folder == "." && way.in == AT_FDCWD) {
        // The working folder, which no code of the programs changes.
        opened.store = std::make_unique<filestore::FileStore>();
        return opened;
    }
    // O_PATH needs no read permission on the folder itself; O_DIRECTORY turns away a plain file,
    // which mkdirat above lets through as EEXIST.
    const int dir = ::openat(way.in, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Entered as a program started there would: only with the right to
    // search it.
    if (dir < 0 || ::faccessat(dir, ".", X_OK, AT_EACCESS) != 0) {
        // Read before the close, which may change errno.
        opened.refusal = std::strerror(errno);
        if (dir >= 0)
            ::close(dir);
        return opened;
    }
    opened.store = std::make_unique<filestore::FileStore>(dir);
    return opened;
}

} // namespace store

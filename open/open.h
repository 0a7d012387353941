// The one place a store is chosen: a target names a folder, whose files
// are the data, or a PostgreSQL database, by the rule of pgstore/address.h.
#pragma once

#include "store/store.h"

#include <fcntl.h>
#include <memory>
#include <string>

namespace store {

// How open() takes its target.
struct Way {
    // The folder a relative folder name is looked up in (AT_FDCWD: the
    // working folder).
    int in = AT_FDCWD;
    // A database without the tables of this program reads as one without
    // data, for what makes them (an import); else it is refused.
    bool absent_empty = false;
    // A folder that is not there is made (for a copy into it).
    bool make_folder = false;
};

// What open() gives: the store, or why there is none.
struct Opened {
    std::unique_ptr<Store> store; // empty when it cannot be opened
    bool database = false;        // the target is a database address
    bool made = false;            // the folder was made for it
    bool unmade = false;          // the folder could not be made (refusal tells why)
    // Why it cannot be opened: the system's reason for a folder that cannot
    // be entered ("No such file or directory"), or why a text is no address.
    std::string refusal;
};

// Opens the store that `target` names: the files of a folder (the working
// folder for "."), which the store looks up relative to that folder, held
// open; or a database, which is reached at its first operation.  A folder
// is opened only where this process may enter it.
Opened open(const std::string& target, const Way& way = {});
// The same for a folder, whatever its name looks like (-C names one).
Opened open_folder(const std::string& folder, const Way& way = {});

} // namespace store

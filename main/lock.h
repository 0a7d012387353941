#pragma once

#include <string>

// Takes the folder's lock for the whole run: one copy of the program per
// folder.  The lock is on the folder itself, which is never renamed, and the
// kernel drops it when the process ends.  Returns false when another copy
// holds it (`busy` set) or the folder cannot be locked (`error` set).
bool lock_folder(bool& busy, std::string& error);

#include "store/store.h"

#include <cstdio>
#include <cstdlib>

namespace store {
namespace {
Store* installed = nullptr;
} // namespace

Store& current() {
    if (!installed) {
        // A program that reads or changes data installs its store first.
        std::fputs("airticket: no store installed\n", stderr);
        std::abort();
    }
    return *installed;
}

Store* install(Store* s) {
    Store* before = installed;
    installed = s;
    return before;
}

} // namespace store

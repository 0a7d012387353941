/*
 * Opens libpq at run time and looks up its functions once, for one table that all callers share;
 * they must check `loaded` before calling through it.
 */
#include "pgstore/libpq.h"

#include <dlfcn.h>

namespace pg {
namespace {

Libpq load_libpq() {
    Libpq l;
    void* h = ::dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = ::dlerror();
        l.error = std::string("cannot load libpq (") + (e ? e : "libpq.so.5") + ")";
        return l;
    }
#define AIRTICKET_FIND(f)                                                                          \
    l.f = reinterpret_cast<decltype(&::f)>(::dlsym(h, #f));                                        \
    if (!l.f) {                                                                                    \
        l.error = "libpq has no " #f " (version 14 or later is needed)";                           \
        return l;                                                                                  \
    }
    // The first function not found ends the loading, with its name in `error`.
    AIRTICKET_LIBPQ(AIRTICKET_FIND)
#undef AIRTICKET_FIND
    l.loaded = true;
    // The handle stays open, because the pointers lead into the library.
    return l;
}

} // namespace

const Libpq& lib() {
    static const Libpq l = load_libpq();
    return l;
}

} // namespace pg

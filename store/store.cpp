#include "store/store.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace store {
namespace {
Store* installed = nullptr;
FailureSink* sink = nullptr;
} // namespace

FailureSink* install_sink(FailureSink* s) {
    FailureSink* before = sink;
    sink = s;
    return before;
}

Store::Operation::Operation(Store& store, const char* name) : store_(store), name_(name) {
    if (store_.depth_++ == 0)
        store_.clear_failure();
}

Store::Operation::~Operation() {
    if (--store_.depth_ != 0 || store_.failure_ == Failure::NONE || !sink)
        return;
    // The telling never ends the operation: what cannot be told is lost.
    try {
        sink->failed(name_, store_.describe(), store_.error_);
    } catch (...) {
    }
}

PassengerSource source_of(std::vector<Passenger> records) {
    return [records = std::move(records)](const PassengerVisit& visit) {
        if (!records.empty())
            visit(records.data(), records.size());
        return Read::READ;
    };
}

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

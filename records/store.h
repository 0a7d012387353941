// Storing a group of records: under the data's lock, appended in one synced
// step, all of them or none.
#pragma once

#include <cstddef>

namespace rec {

// An exclusive lock on the folder's data, as the screens take it, waiting a
// few seconds at most.
class DataLock {
  public:
    explicit DataLock(const char* path);
    ~DataLock();
    DataLock(const DataLock&) = delete;
    DataLock& operator=(const DataLock&) = delete;
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Appends `count` records of `recsize` bytes to `path` in one write, synced;
// on any failure the file is cut back to what it held and false is returned.
bool append_records(const char* path, const void* recs, std::size_t count, std::size_t recsize);

} // namespace rec

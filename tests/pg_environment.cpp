// The screens' tests again on PostgreSQL: with AIRTICKET_TEST_STORE=pg every
// test of the program works through the mirror of tests/support/pgmirror.h,
// on one throwaway server for the whole run.
#include "filestore/file_store.h"
#include "tests/support/pgmirror.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class OnPostgreSQL : public ::testing::Environment {
  public:
    void SetUp() override {
        if (!PgMirror::wanted())
            return;
        mirror_ = std::make_unique<PgMirror>();
        store::install(mirror_.get());
    }
    void TearDown() override {
        if (!mirror_)
            return;
        filestore::install();
        mirror_.reset();
    }

  private:
    std::unique_ptr<PgMirror> mirror_;
};

[[maybe_unused]] ::testing::Environment* const kOnPostgreSQL =
    ::testing::AddGlobalTestEnvironment(new OnPostgreSQL);

} // namespace

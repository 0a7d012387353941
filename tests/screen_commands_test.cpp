// Each screen names itself before it changes the data, so that the
// journal's entry tells which screen made the change: the command the
// store is given at the change is the screen's.
#include "filestore/file_store.h"
#include "main/menu.h"
#include "screens/reserve.h"
#include "store/journal.h"
#include "tests/fixtures.h"

namespace {

// The files of the working folder, noting the command named at each change.
class Noting : public filestore::FileStore {
  public:
    std::vector<std::string> seen;
    Booking book(store::Passenger& p, store::Passenger* left) override {
        note("book");
        return FileStore::book(p, left);
    }
    Cancel remove_shown(std::int16_t tno, const store::Passenger& shown,
                        store::Passenger* left) override {
        note("cancel");
        return FileStore::remove_shown(tno, shown, left);
    }
    Removed remove_flight(std::int16_t sno, store::Passenger* left) override {
        note("delete");
        return FileStore::remove_flight(sno, left);
    }
    Create create_flights() override {
        note("flights");
        return FileStore::create_flights();
    }

  private:
    void note(const char* change) { seen.push_back(change + (": " + store::origin().command)); }
};

class ScreenCommands : public InTempDir {
  protected:
    void SetUp() override {
        InTempDir::SetUp();
        store::install(&files);
    }
    void TearDown() override {
        filestore::install();
        InTempDir::TearDown();
    }
    Noting files;
};

TEST_F(ScreenCommands, EachChangeCarriesItsScreensName) {
    struct Case {
        const char* screen;
        std::string keys;
        void (*run)();
        const char* seen;
    };
    const Case cases[] = {
        {"the first start", "6", [] { MAIN_MENU(); }, "flights: first start"},
        {"the reservation",
         "3\re"
         "ASHA\rHOME\rf30\r ",
         [] { RESERVE().RESERVATION(); }, "book: reserve"},
        {"the cancellation", "1\ryk", [] { RESERVE().CANCELLATION(); }, "cancel: cancel"},
        {"the deletion", "3\rk", [] { RESERVE().DELETE_ALL(); }, "delete: delete flight"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        store::set_command("before");
        files.seen.clear();
        Recorder rec;
        EXPECT_TRUE(rec.runs(c.keys, c.run));
        ASSERT_FALSE(files.seen.empty());
        EXPECT_EQ(files.seen.back(), c.seen);
    }
    // The booking, cancelled and deleted in turn, was there to change.
    EXPECT_EQ(teststore::stored_passengers(), "");
}

} // namespace

// A change whose answer was lost (a database server gone between taking
// the change and answering it) may have been stored: each screen that
// changes the data says so, in place of its failure message, so that the
// operator looks before booking, cancelling or deleting again.
#include "filestore/file_store.h"
#include "screens/reserve.h"
#include "store/store.h"
#include "tests/fixtures.h"

namespace {

// The files, whose every change ends as one whose answer was lost.
class LostAnswers : public filestore::FileStore {
  public:
    Booking book(store::Passenger&, store::Passenger*) override {
        return fail(Booking::NOT_SAVED, store::Failure::UNKNOWN, "the answer was lost");
    }
    Cancel remove_shown(std::int16_t, const store::Passenger&, store::Passenger*) override {
        return fail(Cancel::FAILED, store::Failure::UNKNOWN, "the answer was lost");
    }
    Removed remove_flight(std::int16_t, store::Passenger*) override {
        return fail(Removed::FAILED, store::Failure::UNKNOWN, "the answer was lost");
    }
};

class LostAnswer : public OnDefaultFlights {
  protected:
    void SetUp() override {
        OnDefaultFlights::SetUp();
        write_file("PASS.DAT", records({passenger(1, 7, "ASHA")}));
        store::install(&lost);
    }
    void TearDown() override {
        filestore::install();
        OnDefaultFlights::TearDown();
    }
    LostAnswers lost;
    Recorder rec;
};

TEST_F(LostAnswer, EachChangeSaysItMayHaveBeenMade) {
    struct Case {
        const char* what;
        std::string keys;
        void (RESERVE::*screen)();
        int column, row;
        std::string message;
    };
    const Case cases[] = {
        {"a booking", "7\reRavi Kumar\r12 Park Street\rm42\r ", &RESERVE::RESERVATION, 10, 23,
         "Ticket may be saved: see the list. Press any key to continue..."},
        {"a cancellation", "1\ry ", &RESERVE::CANCELLATION, 10, 25,
         "The ticket may be cancelled: see the list."},
        {"a deletion", "7\r ", &RESERVE::DELETE_ALL, 3, 23,
         "Records may be deleted: see the list. Press any key to continue..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rec.screens.clear();
        const auto bells = con::model().bells;
        ASSERT_TRUE(rec.runs(c.keys, [&] {
            RESERVE r;
            (r.*c.screen)();
        }));
        const con::Model& shown = rec.screens.back();
        EXPECT_EQ(text_of(shown, c.column, c.row, c.message.size()), c.message);
        EXPECT_EQ(shown.bells, bells + 1);
    }
    EXPECT_EQ(read_file("PASS.DAT"), records({passenger(1, 7, "ASHA")}));
}

} // namespace

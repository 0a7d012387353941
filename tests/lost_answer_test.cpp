// A change whose answer was lost (a database server gone between taking
// the change and answering it) may have been stored: each screen that
// changes the data says so, in place of its failure message, so that the
// operator looks before booking, cancelling or deleting again.
#include "filestore/file_store.h"
#include "pgstore/pgstore.h"
#include "screens/reserve.h"
#include "store/store.h"
#include "tests/fixtures.h"

#include <memory>

namespace {

// The store under test, whose every change ends as one whose answer was
// lost.
template <class Base> class LostAnswers : public Base {
  public:
    using Base::Base;
    using typename Base::Booking;
    using typename Base::Cancel;
    using typename Base::Removed;
    Booking book(store::Passenger&, store::Passenger*) override {
        return this->fail(Booking::NOT_SAVED, store::Failure::UNKNOWN, "the answer was lost");
    }
    Cancel remove_shown(std::int16_t, const store::Passenger&, store::Passenger*) override {
        return this->fail(Cancel::FAILED, store::Failure::UNKNOWN, "the answer was lost");
    }
    Removed remove_flight(std::int16_t, store::Passenger*) override {
        return this->fail(Removed::FAILED, store::Failure::UNKNOWN, "the answer was lost");
    }
};

class LostAnswer : public OnDefaultFlights {
  protected:
    void SetUp() override {
        OnDefaultFlights::SetUp();
        teststore::put_passengers(records({passenger(1, 7, "ASHA")}));
        if (teststore::on_pg())
            lost = std::make_unique<LostAnswers<pgstore::PgStore>>(teststore::address());
        else
            lost = std::make_unique<LostAnswers<filestore::FileStore>>();
        before = store::install(lost.get());
    }
    void TearDown() override {
        store::install(before);
        OnDefaultFlights::TearDown();
    }
    std::unique_ptr<store::Store> lost;
    store::Store* before = nullptr;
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
    EXPECT_EQ(teststore::stored_passengers(), records({passenger(1, 7, "ASHA")}));
}

} // namespace

// The screens while another counter works on the same files: between two
// keys of this screen, the other books, cancels or deletes, as it would
// through the same record operations.
#include "console/picture.h"
#include "screens/reserve.h"
#include "tests/fixtures.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// The booking typed: flight 7, economic, and the passenger's details; the
// other counter acts at the first key of the name, after the seat check.
const std::string kBooking = "7\reRavi Kumar\r12 Park Street\rm42\r ";
constexpr std::size_t kAtName = 4;

class OtherCounter : public OnDefaultFlights {
  protected:
    // Books on a file of `before` while the other counter does `other` at
    // the first key of the name; true when the screen read every key.
    bool book(const std::vector<PASSANGER>& before, const std::function<void()>& other) {
        teststore::put_passengers(records(before));
        rec.screens.clear();
        rec.type(kBooking).on_key(rec.consumed() + kAtName, other);
        RESERVE r;
        r.RESERVATION();
        return rec.pending() == 0;
    }
    Recorder rec;
};

// What the other counter does.
void books(std::int16_t tno, std::int16_t sno, const char* name = "OTHER") {
    PASSANGER other;
    ASSERT_TRUE(other.ADD_RECORD(tno, sno, name, "ELSEWHERE", 50, 'F', 'X'));
}
void cancels(std::int16_t tno) {
    PASSANGER other;
    ASSERT_EQ(other.DELETE_TICKET(tno), store::Store::Removed::REMOVED);
}

std::vector<PASSANGER> numbered(std::initializer_list<int> tnos, std::int16_t sno = 1) {
    std::vector<PASSANGER> v;
    for (int t : tnos)
        v.push_back(passenger(static_cast<std::int16_t>(t), sno));
    return v;
}

std::vector<std::int16_t> numbers_in(const std::string& file) {
    std::vector<std::int16_t> v;
    for (std::size_t at = 0; at + PASSENGER_SIZE <= file.size(); at += PASSENGER_SIZE) {
        PASSANGER p;
        file.copy(reinterpret_cast<char*>(&p), PASSENGER_SIZE, at);
        v.push_back(p.ticketno);
    }
    return v;
}

// The ticket of that booking, rows 5 to 21, with its title line.
std::string ticket(const std::string& title) {
    return "              ****************************************************\n" + title +
           "\n"
           "              ****************************************************\n"
           "              *                                                  *\n"
           "              * MUMBAI to CALCUTTA          Flight no. KL176     *\n"
           "              *                                                  *\n"
           "              *    Passanger Name : Ravi Kumar                   *\n"
           "              *                                                  *\n"
           "              *    Address : 12 Park Street                      *\n"
           "              *                                                  *\n"
           "              *    Sex : M                                       *\n"
           "              *                                                  *\n"
           "              *    Age : 42                                      *\n"
           "              *                                                  *\n"
           "              *                             Total Fair: 1900     *\n"
           "              *                                                  *\n"
           "              ****************************************************\n";
}

TEST_F(OtherCounter, TheTicketCarriesTheNumberStored) {
    struct Case {
        const char* what;
        std::vector<PASSANGER> before;
        std::function<void()> other;
        const char* shown; // the title at the last key
        std::int16_t stored;
    } cases[] = {
        {"nothing meanwhile", numbered({1, 2, 3, 4, 5}), [] {},
         "              *                 Ticket no. 6                     *", 6},
        {"the same number taken", numbered({1, 2, 3, 4, 5}), [] { books(6, 3); },
         "              *                 Ticket no. 7                     *", 7},
        {"one digit more", numbered({8, 9}), [] { books(10, 3); },
         "              *                 Ticket no. 11                    *", 11},
        {"numbers given back: one digit less", numbered({5, 100, 9}),
         [] {
             cancels(9);
             cancels(100);
         },
         "              *                 Ticket no. 6                     *", 6},
        {"cancelled and rebooked with the same number", numbered({1, 2}),
         [] {
             cancels(2);
             books(2, 5);
         },
         "              *                 Ticket no. 3                     *", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(book(c.before, c.other));
        const con::Model& last = rec.screens.back();
        EXPECT_EQ(con::picture(last, 5, 21), ticket(c.shown));
        // The cursor stays behind the fare, where the ticket left it.
        EXPECT_EQ(last.x, 61);
        EXPECT_EQ(last.y, 19);
        EXPECT_EQ(row_of(last, 23), std::string(80, ' ')); // stored: no message
        const std::vector<std::int16_t> now = numbers_in(teststore::stored_passengers());
        ASSERT_FALSE(now.empty());
        EXPECT_EQ(now.back(), c.stored);
        // Every number in the file once.
        for (std::size_t i = 0; i < now.size(); ++i)
            for (std::size_t j = i + 1; j < now.size(); ++j)
                EXPECT_NE(now[i], now[j]);
    }
}

TEST_F(OtherCounter, TheLastSeatOrNumberTakenMeanwhileStoresNothing) {
    std::vector<PASSANGER> nearly;
    for (int i = 1; i <= 249; ++i)
        nearly.push_back(passenger(static_cast<std::int16_t>(i), 7));
    struct Case {
        const char* what;
        std::vector<PASSANGER> before;
        std::function<void()> other;
        const char* message;
    } cases[] = {
        {"the last seat", nearly, [] { books(250, 7); }, "Sorry! Seats are not available."},
        {"the last number", numbered({1}), [] { books(32767, 3); },
         "Sorry! No ticket numbers are left."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(book(c.before, c.other));
        // The details were all taken; then the screen was cleared for the
        // message.
        const con::Model& drawn = rec.screens[rec.screens.size() - 2];
        EXPECT_EQ(text_of(drawn, 15, 8, 3), "42 ");
        const con::Model& last = rec.screens.back();
        EXPECT_EQ(con::picture(last), "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n    " +
                                          std::string(c.message) + "\n\n\n\n\n");
        EXPECT_EQ(last.bells, drawn.bells + 1);
        // The file holds what the other counter stored, and nothing of ours.
        std::vector<PASSANGER> want = c.before;
        const std::string file = teststore::stored_passengers();
        EXPECT_EQ(file.size(), (want.size() + 1) * PASSENGER_SIZE);
        EXPECT_EQ(file.substr(0, want.size() * PASSENGER_SIZE), records(want));
        EXPECT_EQ(file.find("Ravi Kumar"), std::string::npos);
    }
}

TEST_F(OtherCounter, ACancellationRemovesOnlyTheTicketConfirmed) {
    const PASSANGER a = passenger(1, 1, "ASHA"), b = passenger(2, 5, "BOB");
    const PASSANGER c = passenger(3, 3, "CHITRA");
    const std::string changed = "This ticket was changed at another counter. Nothing was changed.";
    struct Case {
        const char* what;
        std::vector<PASSANGER> before;
        std::function<void()> other;
        bool removed;
        std::vector<std::int16_t> after;
    } cases[] = {
        {"nothing meanwhile", {a, b}, [] {}, true, {1}},
        {"another ticket booked", {a, b}, [] { books(3, 4); }, true, {1, 3}},
        {"another ticket cancelled", {a, b, c}, [] { cancels(1); }, true, {3}},
        {"this ticket cancelled", {a, b}, [] { cancels(2); }, false, {1}},
        {"cancelled and rebooked with its number",
         {a, b},
         [] {
             cancels(2);
             books(2, 5, "DEV");
         },
         false,
         {1, 2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        teststore::put_passengers(records(k.before));
        rec.screens.clear();
        // Ticket 2, and the other counter acts before the y.
        rec.line("2").key('y').key(' ').on_key(rec.consumed() + 3, k.other);
        RESERVE r;
        r.CANCELLATION();
        EXPECT_EQ(rec.pending(), 0u);
        const con::Model& last = rec.screens.back();
        EXPECT_EQ(text_of(last, 20, 11, 21), "Passanger Name : BOB ");
        EXPECT_EQ(row_of(last, 25), line_at(10, k.removed ? "Ticket Cancelled" : changed));
        EXPECT_EQ(last.bells, rec.screens[rec.screens.size() - 2].bells + 1);
        EXPECT_EQ(numbers_in(teststore::stored_passengers()), k.after);
        // The other counter's new ticket 2 is still there.
        if (k.after == std::vector<std::int16_t>{1, 2}) {
            EXPECT_NE(teststore::stored_passengers().find("DEV"), std::string::npos);
        }
    }
}

TEST_F(OtherCounter, DeletingAFlightRemovesItsRecordsAsTheyAreThen) {
    teststore::put_passengers(records({passenger(1, 5), passenger(2, 3)}));
    // Another booking on flight 5 lands as Enter is pressed.
    rec.line("5").key(' ').on_key(rec.consumed() + 2, [] { books(3, 5); });
    RESERVE r;
    r.DELETE_ALL();
    EXPECT_EQ(rec.pending(), 0u);
    EXPECT_EQ(text_at(3, 23, 16), "Records deleted.");
    EXPECT_EQ(numbers_in(teststore::stored_passengers()), std::vector<std::int16_t>{2});
}

} // namespace

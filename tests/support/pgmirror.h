// The screens' tests on PostgreSQL: a store that works on a database of a
// throwaway server while the tests go on making and reading the files of
// their folder.  Before each operation the files of the current folder are
// put into the database when they changed (a test wrote them), and after an
// operation that changes the data the database is written back into them,
// so that every screen runs on the PostgreSQL store and every check of the
// files sees what it stored.  Pieces of a record, and what only the files
// have (scratch files, modes, links), are not mirrored: the tests of those
// run on the files alone.
//
// Installed instead of the file store when AIRTICKET_TEST_STORE=pg.
#pragma once

#include "pgstore/pgstore.h"
#include "tests/support/pgserver.h"

#include <memory>
#include <string>

class PgMirror : public store::Store {
  public:
    PgMirror();

    std::string describe() const override { return pg_->describe(); }
    std::string named(Part part, unsigned long long place = 0) const override {
        return pg_->named(part, place);
    }

    store::Read flights(std::vector<store::Flight>& out) override;
    Create create_flights() override;
    bool add_flight(const store::Flight& f) override;
    store::Read
    passengers(const std::function<bool(const store::Passenger*, std::size_t)>& visit) override;
    std::int16_t last_ticketno(store::Passenger* left, store::Read* how = nullptr) override;
    std::int16_t seats(std::int16_t sno, store::Passenger* left,
                       store::Read* how = nullptr) override;
    Found first_of(std::int16_t tno, store::Passenger& out) override;
    int next_ticketno(store::Passenger* left, store::Read* how = nullptr) override;
    bool add_passenger(const store::Passenger& p) override;
    unsigned long read_failures() const override { return pg_->read_failures(); }
    Booking book(store::Passenger& p, store::Passenger* left) override;
    Removed remove_ticket(std::int16_t tno, store::Passenger* left) override;
    Cancel remove_shown(std::int16_t tno, const store::Passenger& shown,
                        store::Passenger* left) override;
    Removed remove_flight(std::int16_t sno, store::Passenger* left) override;
    std::vector<std::string> remnants(Part) override { return {}; }
    Group store_group(std::vector<store::Passenger>& group, std::size_t* refused_at) override;
    Load load(const std::vector<store::Flight>* flights,
              const std::vector<store::Passenger>& passengers) override;

    // Whether the tests run on PostgreSQL (AIRTICKET_TEST_STORE=pg).
    static bool wanted();

  private:
    void in();
    template <class R> R out(R result, bool changed);
    std::unique_ptr<PgServer> server_;
    std::string url_;
    std::unique_ptr<pgstore::PgStore> pg_;
    std::string folder_, flights_, passengers_; // what the files held when last mirrored
    bool had_flights_ = false, had_passengers_ = false;
};

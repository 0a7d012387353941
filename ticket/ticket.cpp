#include "ticket.h"

#include "console.h"
#include "draw.h"
#include "fileio.h"
#include "lock.h"

#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <type_traits>

// The record is the object: fields at fixed offsets, integers little-endian.
static_assert(std::is_standard_layout<TICKET>::value, "TICKET must be a plain record");
static_assert(std::is_trivially_copyable<TICKET>::value, "TICKET must be a plain record");
static_assert(sizeof(TICKET) == FLIGHT_SIZE, "a flight record is 44 bytes");
static_assert(offsetof(TICKET, fltno) == 0 && offsetof(TICKET, from) == 10 &&
                  offsetof(TICKET, to) == 25 && offsetof(TICKET, ecofair) == 40 &&
                  offsetof(TICKET, exefair) == 42,
              "flight record layout");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records hold little-endian integers");

namespace {

// Copies a text into a field, cut to fit, terminated, the rest zero.
void put_text(char* field, std::size_t size, const char* s) {
    std::memset(field, 0, size);
    std::size_t n = strnlen(s, size - 1);
    std::memcpy(field, s, n);
}

} // namespace

const DefaultFlight DEFAULT_FLIGHTS[FLIGHTS] = {
    {"KL146", "DELHI", "MUMBAI", 1500, 1700},    {"KL146", "MUMBAI", "DELHI", 1500, 1700},
    {"KL156", "DELHI", "CALCUTTA", 1700, 1900},  {"KL156", "CALCUTTA", "DELHI", 1700, 1900},
    {"KL166", "DELHI", "MADRAS", 2100, 2300},    {"KL166", "MADRAS", "DELHI", 2100, 2300},
    {"KL176", "MUMBAI", "CALCUTTA", 1900, 2100}, {"KL176", "CALCUTTA", "MUMBAI", 1900, 2100},
    {"KL186", "MUMBAI", "MADRAS", 1800, 2000},   {"KL186", "MADRAS", "MUMBAI", 1800, 2000},
    {"KL196", "CALCUTTA", "MADRAS", 1600, 1800}, {"KL196", "MADRAS", "CALCUTTA", 1600, 1800},
};

void TICKET::fill(const char t_fltno[], const char t_from[], const char t_to[],
                  std::int16_t t_ecofair, std::int16_t t_exefair) {
    put_text(fltno, sizeof fltno, t_fltno);
    put_text(from, sizeof from, t_from);
    put_text(to, sizeof to, t_to);
    ecofair = t_ecofair;
    exefair = t_exefair;
}

bool TICKET::ADD_RECORD(const char t_fltno[], const char t_from[], const char t_to[],
                        std::int16_t t_ecofair, std::int16_t t_exefair) {
    fill(t_fltno, t_from, t_to, t_ecofair, t_exefair);
    return fio::append_record(FLIGHT_FILE, this, FLIGHT_SIZE);
}

void TICKET::ADDITION() {
    // Another copy starting at the same moment must not create it twice.
    fio::DataLock lock(FLIGHT_FILE);
    if (!lock.held())
        return;
    {
        // The file the lock resolved, looked at once.
        fio::RecordReader probe(lock.target().c_str(), FLIGHT_SIZE, O_NOFOLLOW);
        // A file that exists, whatever its length, contents or permissions,
        // is left alone.
        if (probe.opened() || !probe.missing())
            return;
    }
    // All twelve flights go into a new file that is renamed into place, so a
    // failure can never leave a short flight file behind; and only while
    // there is still no file there.
    const struct stat none {};
    fio::replace_file(lock, none, [this](fio::Writer& w) {
        for (const DefaultFlight& f : DEFAULT_FLIGHTS) {
            fill(f.fltno, f.from, f.to, f.eco, f.exe);
            if (!w.put(this, FLIGHT_SIZE))
                return false;
        }
        return true;
    });
}

bool TICKET::FLIGHT(std::int16_t sno) {
    fio::RecordReader file(FLIGHT_FILE, FLIGHT_SIZE);
    for (int count = 1; file.next_whole(this); ++count)
        if (count == sno)
            return true;
    return false;
}

bool TICKET::TICKET_FLIGHT(std::int16_t sno) {
    if (FLIGHT(sno))
        return true;
    fill("", "", "", 0, 0);
    return false;
}

char* TICKET::FLIGHTNO(std::int16_t sno) {
    FLIGHT(sno);
    return fltno;
}

void TICKET::ENQUIRY() {
    con::clrscr();
    fio::RecordReader file(FLIGHT_FILE, FLIGHT_SIZE);
    DRAW d;
    PAGE_FRAME(d);
    con::textcolor(con::GREEN | con::BLINK);
    con::gotoxy(30, 3);
    con::cprintf("LIST OF THE FLIGHTS");
    con::textcolor(con::GREEN);
    con::textbackground(con::WHITE);
    for (int i = 2; i <= 79; ++i) {
        con::gotoxy(i, 5);
        con::cprintf(" ");
    }
    con::gotoxy(2, 5);
    con::cprintf(" Sno. FLIGHT NO.   FROM         TO          ECONOMIC FAIR     EXECUTIVE FAIR");
    con::textcolor(con::LIGHTGRAY);
    con::textbackground(con::BLACK);
    std::int16_t row = 7;
    std::int16_t sno = 1;
    while (file.next_whole(this)) {
        // Rows inside the frame only: a longer flight file (never one that
        // this program wrote) shows its first fifteen flights.
        if (row <= 21) {
            con::gotoxy(4, row);
            con::print_int(sno);
            con::gotoxy(9, row);
            con::print_field(fltno, sizeof fltno);
            con::gotoxy(20, row);
            con::print_field(from, sizeof from);
            con::gotoxy(34, row);
            con::print_field(to, sizeof to);
            con::gotoxy(52, row);
            con::print_int(ecofair);
            con::gotoxy(67, row);
            con::print_int(exefair);
        }
        if (row < INT16_MAX)
            ++row;
        if (sno < INT16_MAX)
            ++sno;
    }
}

// Text pictures of the main screens, made by the program's own screens on the
// headless console: the menu loop runs on a scripted set of keys in a
// temporary folder with a small passenger file, and the 80x25 model is taken
// down, code page 437 turned into UTF-8, each time a screen waits for a key
// that was marked for a picture.
//
//   airticket_screens OUTDIR [PAGE]          writes OUTDIR/<screen>.txt and
//                                            the block of pictures of PAGE
//                                            (doc/screens.md)
//   airticket_screens --check OUTDIR [PAGE]  exits 1 when any of them is not
//                                            what the screens show now
#include "console/console.h"
#include "console/picture.h"
#include "main/menu.h"
#include "os/fileio.h"
#include "passanger/passanger.h"
#include "tests/support/testsupport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits.h>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The pictures, in the order doc/screens.md shows them.
struct Screen {
    const char* file;
    const char* title;
};
const Screen kScreens[] = {
    {"main-menu", "Main menu"},
    {"flight-list", "Flight list (main menu 4)"},
    {"passenger-list", "Passenger list, first page of flight 1 (main menu 5)"},
    {"records-menu", "Passenger records (main menu 3)"},
    {"ticket", "A ticket (passenger information, ticket 7)"},
};

const char* const kBegin = "<!-- screens:begin (made by `make screens`; do not edit) -->";
const char* const kEnd = "<!-- screens:end -->";

std::string picture() { return con::picture(con::model()); }

// Scripted keys; a key can be marked to take a picture of the screen that
// waits for it.
class Script : public con::Backend {
  public:
    Script() : previous_(con::set_backend(this)) { con::model().reset(); }
    ~Script() override { con::set_backend(previous_); }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    Script& key(int code, const char* shot = nullptr) {
        steps_.push_back({code, shot ? shot : ""});
        return *this;
    }
    Script& line(const std::string& s) {
        for (char c : s)
            key(static_cast<unsigned char>(c));
        return key(con::KEY_ENTER);
    }
    int read_key(const con::Model&) override {
        if (steps_.empty())
            throw std::runtime_error("the screens waited for a key that was not scripted");
        Step s = steps_.front();
        steps_.pop_front();
        if (!s.shot.empty())
            shots[s.shot] = picture();
        return s.code;
    }
    void bell() override {}
    bool done() const { return steps_.empty(); }

    std::map<std::string, std::string> shots;

  private:
    struct Step {
        int code;
        std::string shot;
    };
    std::deque<Step> steps_;
    con::Backend* previous_;
};

struct Booking {
    std::int16_t sno;
    const char* name;
    const char* address;
    std::int16_t age;
    char sex;
    char cls;
};

// Twenty passengers on flight 1, so that its list fills a page, and a few on
// other flights between them.
const Booking kBookings[] = {
    {1, "ANIL KUMAR", "12 MALL ROAD, DELHI", 34, 'M', 'E'},
    {1, "PRIYA SHARMA", "4 LINKING ROAD, MUMBAI", 28, 'F', 'X'},
    {3, "RAHUL VERMA", "77 PARK STREET, CALCUTTA", 45, 'M', 'E'},
    {1, "SUNITA RAO", "9 ANNA SALAI, MADRAS", 52, 'F', 'E'},
    {1, "VIKRAM SINGH", "21 CIVIL LINES, DELHI", 39, 'M', 'E'},
    {6, "MEERA IYER", "3 MOUNT ROAD, MADRAS", 31, 'F', 'X'},
    {1, "ARJUN MEHTA", "15 MARINE DRIVE, MUMBAI", 41, 'M', 'X'},
    {1, "KAVITA NAIR", "8 MG ROAD, DELHI", 26, 'F', 'E'},
    {1, "SANJAY GUPTA", "60 CHANDNI CHOWK, DELHI", 58, 'M', 'E'},
    {9, "DEEPA MENON", "2 COLABA CAUSEWAY, MUMBAI", 36, 'F', 'E'},
    {1, "RAVI SHANKAR", "44 LAKE ROAD, CALCUTTA", 47, 'M', 'E'},
    {1, "NEHA KAPOOR", "19 JANPATH, DELHI", 23, 'F', 'X'},
    {1, "SURESH PILLAI", "5 BEACH ROAD, MADRAS", 63, 'M', 'E'},
    {1, "ANJALI DESAI", "30 HILL ROAD, MUMBAI", 29, 'F', 'E'},
    {12, "MOHAN DAS", "11 GARIAHAT ROAD, CALCUTTA", 55, 'M', 'X'},
    {1, "POOJA REDDY", "6 NUNGAMBAKKAM, MADRAS", 33, 'F', 'E'},
    {1, "AMIT JOSHI", "27 KAROL BAGH, DELHI", 40, 'M', 'E'},
    {1, "LATA BOSE", "14 SALT LAKE, CALCUTTA", 49, 'F', 'X'},
    {1, "KIRAN PATEL", "8 JUHU TARA ROAD, MUMBAI", 37, 'M', 'E'},
    {1, "REKHA SEN", "50 BALLYGUNGE, CALCUTTA", 44, 'F', 'E'},
    {1, "GOPAL KRISHNAN", "2 ADYAR, MADRAS", 61, 'M', 'E'},
    {1, "SHALINI MISHRA", "71 LAJPAT NAGAR, DELHI", 27, 'F', 'X'},
};

std::map<std::string, std::string> take_pictures() {
    // The files of the session live in a scratch folder only.
    ScratchFolder folder("", "airticket-screens");
    NoSyncSys nosync;
    UseSys use(&nosync);
    PASSANGER p;
    std::int16_t tno = 0;
    for (const Booking& b : kBookings)
        if (!p.ADD_RECORD(++tno, b.sno, b.name, b.address, b.age, b.sex, b.cls))
            throw std::runtime_error("cannot write the passenger file");

    Script keys;
    keys.key('4', "main-menu");
    keys.key(' ', "flight-list");
    keys.key('5').line("1");
    keys.key(con::KEY_ESC, "passenger-list");
    keys.key('3');
    keys.key('1', "records-menu").line("7");
    keys.key(' ', "ticket");
    keys.key('0');
    keys.key('6');
    MAIN_MENU();
    if (!keys.done())
        throw std::runtime_error("the screens left scripted keys unread");
    for (const Screen& s : kScreens)
        if (!keys.shots.count(s.file))
            throw std::runtime_error(std::string("no picture of ") + s.file);
    return keys.shots;
}

std::string pictures_block(const std::map<std::string, std::string>& shots) {
    std::string b = std::string(kBegin) + "\n";
    for (const Screen& s : kScreens)
        b += std::string("\n") + s.title + ":\n\n```text\n" + shots.at(s.file) + "```\n";
    b += "\n" + std::string(kEnd);
    return b;
}

std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd))
        throw std::runtime_error("cannot tell the current folder");
    return std::string(cwd) + "/" + path;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool check = !args.empty() && args[0] == "--check";
    if (check)
        args.erase(args.begin());
    if (args.empty() || args.size() > 2) {
        std::fprintf(stderr, "usage: airticket_screens [--check] OUTDIR [PAGE]\n");
        return 2;
    }
    try {
        const std::string dir = absolute(args[0]);
        const std::string page = args.size() > 1 ? absolute(args[1]) : "";
        const std::map<std::string, std::string> shots = take_pictures();

        if (!check && ::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot make " + dir + ": " + std::strerror(errno));
        int stale = 0;
        auto put = [&](const std::string& path, const std::string& text) {
            const bool same = file_exists(path) && read_file(path) == text;
            if (check) {
                if (!same) {
                    std::fprintf(stderr, "%s is not what the screens show now\n", path.c_str());
                    ++stale;
                }
            } else if (!same) {
                write_file(path, text);
            }
        };
        for (const Screen& s : kScreens)
            put(dir + "/" + s.file + ".txt", shots.at(s.file));
        if (!page.empty()) {
            if (!file_exists(page))
                throw std::runtime_error("cannot read " + page);
            const std::string text = read_file(page);
            std::size_t b = text.find(kBegin), e = text.find(kEnd);
            if (b == std::string::npos || e == std::string::npos || e < b)
                throw std::runtime_error(page + " has no block of pictures between " + kBegin +
                                         " and " + kEnd);
            put(page,
                text.substr(0, b) + pictures_block(shots) + text.substr(e + std::strlen(kEnd)));
        }
        if (stale) {
            std::fprintf(stderr, "run `make screens` to make them again\n");
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "airticket_screens: %s\n", e.what());
        return 1;
    }
    return 0;
}

// Deletes every passenger record of one flight.
#include "console/console.h"
#include "screens/reserve.h"
#include "screens/sno_prompt.h"
#include "store/store.h"

namespace {

// The hint line is only blanked: this screen shows no hint.
const con::Prompt kSnoPrompt = {
    {3, 23, "\t\t\t\t", ""},
    {3, 20, "\t\t\t\t\t\t",
     "Enter Sno. of the FLIGHT for which all passanger records to be deleted : "},
    {3, 23, "\t\t\t", "\aENTER CORRECTLY"},
    4};

} // namespace

void RESERVE::DELETE_ALL() {
    con::clrscr();
    ENQUIRY();
    const std::int16_t sno = ask_sno(kSnoPrompt);
    if (sno == 0)
        return;
    con::gotoxy(3, 23);
    // The rewrite holds the data lock: the flight's records are removed as
    // they are at that moment, whatever other counters stored before.
    store::set_command("delete flight");
    const store::Store::Removed result = DELETE_FLIGHT(sno);
    con::gotoxy(3, 23);
    switch (result) {
    case store::Store::Removed::REMOVED:
        con::print("\aRecords deleted. Press any key to continue...");
        break;
    case store::Store::Removed::NONE:
        con::print("\aRecords not found. Press any key to continue...");
        break;
    case store::Store::Removed::FAILED:
        // A database whose answer was lost may have removed them.
        con::print(store::current().failure() == store::Failure::UNKNOWN
                       ? "\aRecords may be deleted: see the list. Press any key to continue..."
                       : "\aRecords not deleted. Press any key to continue...");
        break;
    }
    con::getch();
}

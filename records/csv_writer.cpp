#include "records/csv_writer.h"

#include "records/text.h"

#include <cstring>

namespace rec {

bool needs_formula_mark(const char* s, std::size_t n) {
    std::size_t i = 0;
    while (i < n && s[i] == '\'')
        ++i;
    return i < n && s[i] != 0 && std::strchr("=+-@\t\r", s[i]) != nullptr;
}

void formula_unmark(std::string& field) {
    if (field.size() >= 2 && field[0] == '\'' &&
        needs_formula_mark(field.data() + 1, field.size() - 1))
        field.erase(0, 1);
}

void put_csv_text(Output& out, const char* s, std::size_t width) {
    const std::size_t n = field_length(s, width);
    if (n == 0 || !needs_formula_mark(s, n)) {
        put_csv(out, s, width);
        return;
    }
    // The first bytes are ASCII ("'", then one of "=+-@"; tab and CR come
    // out as glyphs): the mark goes before the field's first character,
    // inside the quotes if there are any.  The room taken first is enough
    // for put_csv and the mark, so put_csv writes at p.
    char* p = out.room(4 * width + 3);
    Output::Mark before = out.mark();
    put_csv(out, s, width);
    const std::size_t k = out.mark() - before;
    const std::size_t at = p[0] == '"' ? 1 : 0;
    std::memmove(p + at + 1, p + at, k - at);
    p[at] = '\'';
    out.commit(1);
}

} // namespace rec

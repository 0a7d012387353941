#include "records/csv.h"

#include <string>

namespace rec {

void CsvReader::feed(const char* data, std::size_t n) {
    static const char kBom[] = "\xEF\xBB\xBF";
    for (std::size_t i = 0; i < n && !stopped_; ++i) {
        const char c = data[i];
        if (!bom_done_) {
            if (c == kBom[bom_]) {
                bom_done_ = ++bom_ == 3;
                continue;
            }
            // Not a byte order mark: what looked like one is text.
            bom_done_ = true;
            const std::size_t matched = bom_;
            bom_ = 0;
            feed(kBom, matched);
        }
        if (sep_ != 0 || (head_.empty() && (c == '\r' || c == '\n'))) {
            byte(c);
            continue;
        }
        // The header row is gathered whole before its separator is known.
        head_ += c;
        if (c == '"')
            head_quoted_ = !head_quoted_;
        if (((c == '\r' || c == '\n') && !head_quoted_) || head_.size() > MAX_ROW)
            decide();
    }
}

void CsvReader::decide() {
    std::size_t comma = 0, semicolon = 0, tab = 0;
    bool quoted = false;
    for (char c : head_) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted)
            comma += c == ',', semicolon += c == ';', tab += c == '\t';
    }
    sep_ = ',';
    if (semicolon > comma && semicolon >= tab)
        sep_ = ';';
    else if (tab > comma && tab > semicolon)
        sep_ = '\t';
    std::string head;
    head.swap(head_);
    for (std::size_t i = 0; i < head.size() && !stopped_; ++i)
        byte(head[i]);
}

void CsvReader::put(char c) { field_ += c; }

void CsvReader::end_field() {
    row_.fields.push_back(field_);
    field_.clear();
}

void CsvReader::end_row() {
    each_(row_);
    field_.clear();
    row_.fields.clear();
    row_.broken.clear();
    in_row_ = false;
    state_ = START;
}

bool CsvReader::overlong() {
    if (++row_bytes_ <= MAX_ROW)
        return false;
    row_.broken = "the row is longer than " + std::to_string(MAX_ROW) + " bytes";
    row_.fields.clear();
    end_row();
    stopped_ = true;
    return true;
}

void CsvReader::byte(char c) {
    const bool lf_of_crlf = c == '\n' && after_cr_;
    after_cr_ = c == '\r';
    if (lf_of_crlf) {
        // The line was counted, and a row ended, at the CR; in a quoted
        // field the LF is kept, and counts towards the row's length.
        if (in_row_ && state_ == QUOTED && !overlong())
            put(c);
        return;
    }
    const bool line_end = c == '\r' || c == '\n';
    if (!in_row_) {
        if (line_end) {
            ++line_;
            return;
        }
        in_row_ = true;
        row_.line = line_;
        row_bytes_ = 0;
        state_ = START;
    }
    if (overlong())
        return;
    switch (state_) {
    case QUOTED:
        if (c == '"') {
            state_ = QUOTE;
            return;
        }
        if (line_end)
            ++line_;
        put(c);
        return;
    case QUOTE: // a quote in a quoted field: doubled, or its end
        if (c == '"') {
            put(c);
            state_ = QUOTED;
            return;
        }
        if (c != sep_ && !line_end && row_.broken.empty())
            row_.broken = "a quoted field goes on after its closing quote";
        break;
    case START:
        if (c == '"') {
            state_ = QUOTED;
            return;
        }
        break;
    case PLAIN:
        break;
    }
    state_ = PLAIN;
    if (c == sep_) {
        end_field();
        state_ = START;
    } else if (line_end) {
        end_field();
        end_row();
        ++line_;
    } else {
        put(c);
    }
}

void CsvReader::end() {
    if (stopped_)
        return;
    if (!bom_done_) {
        bom_done_ = true;
        const std::size_t matched = bom_;
        bom_ = 0;
        feed("\xEF\xBB\xBF", matched);
    }
    if (sep_ == 0)
        decide();
    if (in_row_) {
        if (state_ == QUOTED && row_.broken.empty())
            row_.broken = "a quoted field is not closed";
        end_field();
        end_row();
    }
}

} // namespace rec

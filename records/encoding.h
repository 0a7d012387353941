// The text of an input file turned into UTF-8 as it is read, a block at a
// time: from UTF-8 itself (checked) or from any encoding iconv knows
// (windows-1252, iso-8859-1, cp437...).  What it holds at any time is a
// block's output and at most a few bytes of a character cut by the end of a
// block, whatever the size of the file.
//
// A byte-order mark at the start says the encoding: a UTF-8 one whatever the
// name given, a UTF-16 one when no name is given; it is no text.  A byte that
// is no text of the encoding comes out as U+FFFD and is told with its line
// (line ends are LF, CR or CRLF, as a CSV reader counts them), once per line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace rec {

class Decoder {
  public:
    // A byte that is no text of the encoding, with the line it is on (from 1):
    // `byte` is that byte, or CUT when the input ends inside a character or
    // a shift of a stateful encoding (UTF-7, ISO-2022-JP...) that no byte
    // can be blamed for.
    static constexpr int CUT = -1;
    using Bad = std::function<void(unsigned long line, int byte)>;

    // True when iconv knows `name`, as an encoding to read from; an empty
    // name is none.
    static bool known(const std::string& name);

    // `name` empty for the default, UTF-8; it must be known().
    Decoder(const std::string& name, Bad bad);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Appends the UTF-8 of the n bytes at s to out.
    void feed(const char* s, std::size_t n, std::string& out);
    // The end of the input: a character left cut short is a bad byte, and a
    // stateful encoding left inside a character or a shift is CUT.
    void end(std::string& out);

    // The encoding read, for messages: "UTF-8" by default, else as given
    // (UTF-8 or UTF-16 when a byte-order mark said so).
    const std::string& name() const { return name_; }
    // True when the file is read as UTF-8 only because nothing said what it
    // is: no name given, no byte-order mark at its start.
    bool by_default() const { return by_default_; }
    unsigned long bad_lines() const { return bad_lines_; }
    // "UTF-16LE" or "UTF-16BE" when the first bytes read look like that
    // UTF-16 without its byte-order mark (every other byte a NUL), else "".
    const char* looks_like_utf16() const;

  private:
    void start(std::string& out, bool last);
    void open(const std::string& name);
    void convert(const char* s, std::size_t n, bool last, std::string& out);
    void utf8(const char* s, std::size_t n, bool last, std::string& out);
    void by_iconv(const char* s, std::size_t n, bool last, std::string& out);
    void emit(const char* s, std::size_t n, std::string& out);
    void bad(int byte, std::string& out);
    bool at_rest() const;

    std::string name_;
    Bad told_;
    void* cd_ = nullptr; // the iconv converter, none for UTF-8
    bool by_default_ = false;
    bool started_ = false;       // the byte-order mark has been looked for
    bool first_out_ = true;      // nothing decoded yet: a U+FEFF here is a mark
    std::string carry_;          // bytes held over to the next block
    std::string head_;           // the first bytes fed, up to 64
    unsigned long line_ = 1;     // the line of the next byte decoded
    bool after_cr_ = false;      // the last byte decoded was a CR
    unsigned long bad_line_ = 0; // the last line told
    unsigned long bad_lines_ = 0;
};

} // namespace rec

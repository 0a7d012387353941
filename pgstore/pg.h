// A small wrapper over libpq: one connection that opens itself again when
// it was lost, statements with parameters only (never text put into SQL),
// results in binary form, and every wait bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace pg {

// The oids of the types of the parameters this program sends.
constexpr unsigned BOOLOID = 16, BYTEAOID = 17, INT8OID = 20, INT2OID = 21, INT4OID = 23,
                   TEXTOID = 25;

// One parameter of a statement, binary: its bytes as the server takes them.
struct Param {
    std::string bytes;
    unsigned type; // the type's oid
};
Param int2(std::int16_t v);
Param int4(std::int32_t v);
Param int8(std::int64_t v);
Param bytea(const void* data, std::size_t n);
Param boolean(bool v);

// A statement's result.
class Result {
  public:
    Result() = default;
    explicit Result(pg_result* r) : r_(r) {}
    Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    Result& operator=(Result&& o) noexcept;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    ~Result();

    // The statement ran: rows given or a command done.
    bool ok() const;
    int rows() const;
    // The command's count of rows (DELETE, INSERT).
    long affected() const;
    bool null(int row, int col) const;
    // Binary values of the columns.
    const char* data(int row, int col) const;
    std::size_t size(int row, int col) const;
    std::int64_t integer(int row, int col) const; // int2, int4, int8 or bool
    // The server's SQLSTATE ("" without one) and its first line of message.
    std::string state() const;
    std::string message() const;

  private:
    friend class Connection;
    pg_result* r_ = nullptr;
};

class Connection {
  public:
    // Connects once first used, with connect_timeout CONNECT_SECONDS unless
    // the string gives its own, and the session's waits bounded: a lock for
    // lock_ms, a statement for statement_ms.
    Connection(std::string conninfo, int lock_ms, int statement_ms);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    static constexpr int CONNECT_SECONDS = 3;

    // Connected and the session set up; connects when it is not (false, and
    // why in `why`, when it cannot).  `fresh` tells a connection made now.
    // A statement of a pipeline (below).
    struct Step {
        const char* sql;
        std::vector<Param> params;
        // The statements up to here end their implicit transaction: one
        // that fails after it does not undo them.
        bool own_transaction = false;
    };
    // A connection made now sends `first`, where given, in the exchange
    // that sets the session up, and their results go to `answers` (left
    // empty when the connection was there already).
    bool open(std::string& why, bool* fresh = nullptr, const std::vector<Step>* first = nullptr,
              std::vector<Result>* answers = nullptr);
    // Whether the connection is gone (the server went away or restarted).
    bool lost() const;
    void close();

    // A statement with parameters, results in binary; prepared on the
    // connection the first time it runs there, in the same exchange.
    Result exec(const char* sql, const std::vector<Param>& params = {});
    // Statements sent at once and answered at once (libpq's pipeline
    // mode): one wait for the server instead of one each, the statements
    // not yet prepared on the connection prepared in it too.  Their results
    // in order; after a statement that failed the others fail too.
    std::vector<Result> pipeline(const std::vector<Step>& steps);
    // Statements without any parameter or text from outside, for fixed
    // commands such as BEGIN; the result of the last.
    Result run(const char* sql);
    // COPY ... FROM STDIN (FORMAT binary) of `rows` rows of `cols` bytea
    // or integer columns, given as the binary field values of each row;
    // true when the server took them all.
    bool copy_in(const char* sql, const std::vector<std::vector<Param>>& rows, std::string& why);
    // Where the rows of a COPY are written: sent to the server each time a
    // block of them fills, so that a copy of any size holds one block.
    class CopyRows {
      public:
        // Starts a row of `fields` fields, each then given by field().
        void row(int fields);
        void field(const void* data, std::size_t n);
        // Whether the rows are still going out: false once the connection
        // failed, when the rows had better stop.
        bool ok() const { return sent_; }

      private:
        friend class Connection;
        explicit CopyRows(Connection& c) : c_(c) {}
        void flush(bool all);
        Connection& c_;
        std::string buf_;
        bool sent_ = true;
    };
    // The same with the rows that `write` writes as it goes; false from
    // `write` cuts the copy short (the server stores none of it), as a
    // failure with `why` "the copy was cut short".
    bool copy_in(const char* sql, const std::function<bool(CopyRows&)>& write, std::string& why);

    // The server process of the connection and when it began ("PID START"),
    // which tell it from any later one.
    const std::string& session() const { return session_; }

    // How many times the connection has sent statements and waited for
    // their answers, the connection's own exchange not counted: what a
    // start or a change costs in waits for the server.
    unsigned long exchanges() const { return exchanges_; }

    // The connection's last error, as libpq tells it (it never holds the
    // password).
    std::string error() const;

  private:
    Result seen(Result r);
    // The server's answers, each waited for at most answer_ms() of silence
    // (a server stopped or cut off answers nothing, and its own timeouts
    // cannot fire): the connection is then given up, and the next result
    // is nullptr.
    int answer_ms() const { return statement_ms_ + 1000; }
    bool wait(bool to_write);
    bool flushed();
    pg_result* next();
    // The last of a statement's results (nullptr when the answer did not
    // come); stops at a COPY's start.
    pg_result* last();
    // Offers libpq the data `call` gives (PQputCopyData, PQputCopyEnd),
    // waiting for the socket within the bound while its buffer is full.
    template <class Call> bool put(Call call);
    std::string conninfo_;
    int lock_ms_, statement_ms_;
    bool broken_ = false;
    std::string silent_; // why the connection was given up, if it did not answer
    std::string session_;
    pg_conn* conn_ = nullptr;
    // The statements prepared on this connection, by their text.
    std::map<std::string, std::string> prepared_;
    unsigned long next_name_ = 0; // of the next statement prepared
    unsigned long exchanges_ = 0;
};

} // namespace pg

/*
 * Runs SQL over one libpq connection set non-blocking, with the waits for an answer bounded by
 * poll(). open() connects and sets the session up; after it, exec() and pipeline() send binary
 * parameters, run() sends fixed commands and copy_in() streams rows. Their answers are read
 * through next() and handed on in a Result, which frees them. A failed wait, or an answer that
 * shows the connection gone, sets broken_: next() then gives nullptr and lost() is true until
 * close(), which open() calls before it connects again.
 */
#include "pgstore/pg.h"

#include "pgstore/address.h"
#include "pgstore/libpq.h"

#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace pg {
namespace {

// Cut at the first newline, then trailing blanks and carriage returns dropped: "ERROR: x
// \r\nDETAIL: y" gives "ERROR: x". Null gives "".
std::string first_line(const char* text) {
    std::string s = text ? text : "";
    const std::size_t nl = s.find('\n');
    if (nl != std::string::npos)
        s.erase(nl);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r'))
        s.pop_back();
    return s;
}

} // namespace

// ---- parameters and results ----------------------------------------------

namespace {
// Filled from the end with the low byte first, so the host's byte order does not matter: the
// 16-bit 258 gives 01 02. A negative value is sign-extended to 64 bits and its low bytes kept: -2
// gives FF FE.
template <class T> std::string big_endian(T v) {
    std::string s(sizeof v, '\0');
    auto u = static_cast<std::uint64_t>(v);
    for (std::size_t i = 0; i < sizeof v; ++i)
        s[sizeof v - 1 - i] = static_cast<char>((u >> (8 * i)) & 0xff);
    return s;
}
} // namespace

Param int2(std::int16_t v) { return {big_endian(v), INT2OID}; }
Param int4(std::int32_t v) { return {big_endian(v), INT4OID}; }
Param int8(std::int64_t v) { return {big_endian(v), INT8OID}; }
Param boolean(bool v) { return {std::string(1, v ? '\1' : '\0'), BOOLOID}; }
Param bytea(const void* data, std::size_t n) {
    return {std::string(static_cast<const char*>(data), n), BYTEAOID};
}

// The result held before goes to `o`, whose destructor frees it.
Result& Result::operator=(Result&& o) noexcept {
    std::swap(r_, o.r_);
    return *this;
}
Result::~Result() {
    // An empty Result is destroyed without calling lib(), which would load the library.
    if (r_)
        lib().PQclear(r_);
}
// Any other status is no success here, among them a COPY's start, a pipeline's sync and a
// statement skipped after a failed one.
bool Result::ok() const {
    if (!r_)
        return false;
    const ExecStatusType st = lib().PQresultStatus(r_);
    return st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK;
}
// A failed statement has 0 rows too: ok() tells it from an empty answer.
int Result::rows() const { return ok() ? lib().PQntuples(r_) : 0; }
long Result::affected() const { return r_ ? std::strtol(lib().PQcmdTuples(r_), nullptr, 10) : 0; }
bool Result::null(int row, int col) const { return lib().PQgetisnull(r_, row, col) != 0; }
// Points into the result's own memory, so it must not be used once that is freed. The bytes may
// hold NULs: size() gives their length.
const char* Result::data(int row, int col) const { return lib().PQgetvalue(r_, row, col); }
std::size_t Result::size(int row, int col) const {
    return static_cast<std::size_t>(lib().PQgetlength(r_, row, col));
}
// Reads 0 to 8 bytes, most significant first. An int2 of -2 comes as FF FE: u is 0xFFFE, the top
// bit of its first byte is set, so the bits from 16 up are filled with ones. At 8 bytes nothing is
// filled, as a shift by 64 is undefined. An SQL null has no bytes and gives 0, so null() has to be
// asked first.
std::int64_t Result::integer(int row, int col) const {
    const auto* p = reinterpret_cast<const unsigned char*>(lib().PQgetvalue(r_, row, col));
    const std::size_t n = size(row, col);
    std::uint64_t u = 0;
    for (std::size_t i = 0; i < n; ++i)
        u = (u << 8) | p[i];
    // Sign-extended from the value's width.
    if (n > 0 && n < 8 && (p[0] & 0x80))
        u |= ~std::uint64_t(0) << (8 * n);
    return static_cast<std::int64_t>(u);
}
std::string Result::state() const {
    const char* s = r_ ? lib().PQresultErrorField(r_, PG_DIAG_SQLSTATE) : nullptr;
    return s ? s : "";
}
std::string Result::message() const {
    if (!r_)
        return "no connection to the server";
    return first_line(lib().PQresultErrorMessage(r_));
}

// ---- the connection ----------------------------------------------------------

Connection::Connection(std::string conninfo, int lock_ms, int statement_ms)
    : conninfo_(std::move(conninfo)), lock_ms_(lock_ms), statement_ms_(statement_ms) {}

Connection::~Connection() { close(); }

// Prepared statements end with the server's session, so their names are forgotten with it: exec()
// would otherwise run a name the next session does not know. silent_ goes too, so error() has to
// be read before this.
void Connection::close() {
    if (conn_)
        lib().PQfinish(conn_);
    conn_ = nullptr;
    broken_ = false;
    silent_.clear();
    prepared_.clear();
}

bool Connection::wait(bool to_write) {
    const int fd = lib().PQsocket(conn_);
    // Input is watched for while writing as well: a server blocked on sending its answers would
    // stop reading, and neither side would go on.
    pollfd p{fd, static_cast<short>(POLLIN | (to_write ? POLLOUT : 0)), 0};
    int n;
    do
        n = fd < 0 ? -1 : ::poll(&p, 1, answer_ms());
    while (n < 0 && errno == EINTR);
    // The bound is a second beyond statement_ms_, which leaves a statement stopped by the server's
    // own timeout time to say so. With statement_ms_ 5000 the text says 6 s.
    if (n == 0)
        silent_ = "the server gave no answer in " + std::to_string(answer_ms() / 1000) + " s";
    // An error or a hang-up is read as input too: that is how libpq learns that the connection
    // closed and keeps the reason for error().
    if (n <= 0 || ((p.revents & (POLLIN | POLLERR | POLLHUP)) && !lib().PQconsumeInput(conn_))) {
        broken_ = true;
        return false;
    }
    return true;
}

// PQflush gives 0 when everything went out, 1 when some is left and -1 on failure. What stays in
// libpq's buffer the server has not seen, so waiting for its answer before this is done could be
// in vain.
bool Connection::flushed() {
    for (;;) {
        const int f = lib().PQflush(conn_);
        if (f == 0)
            return true;
        if (f < 0 || !wait(true)) {
            broken_ = true;
            return false;
        }
    }
}

// nullptr means either the end of a command's results or a connection given up: callers tell them
// apart by broken_.
pg_result* Connection::next() {
    if (broken_ || !flushed())
        return nullptr;
    // PQgetResult would block without a bound while libpq is busy, so it is called once a result
    // is complete.
    while (lib().PQisBusy(conn_))
        if (!wait(false))
            return nullptr;
    return lib().PQgetResult(conn_);
}

// Reads up to the null that ends the results, as libpq takes no new command before it. A COPY's
// start must stop the loop: PQgetResult would give that same status again and again until the copy
// ends.
pg_result* Connection::last() {
    PGresult* last = nullptr;
    while (PGresult* r = next()) {
        if (last)
            lib().PQclear(last);
        last = r;
        const ExecStatusType st = lib().PQresultStatus(r);
        if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT || st == PGRES_COPY_BOTH)
            break;
    }
    // A result that came before the connection broke is not the whole answer, so the caller gets
    // none.
    if (broken_ && last) {
        lib().PQclear(last);
        last = nullptr;
    }
    return last;
}

// broken_ covers what libpq does not notice: after a silence past the bound, PQstatus may still
// say the connection is fine.
bool Connection::lost() const {
    return broken_ || !conn_ || lib().PQstatus(conn_) != CONNECTION_OK;
}

Result Connection::seen(Result r) {
    // A server shutting down or restarting tells so before it closes the
    // connection: that connection is as good as gone.
    // An error libpq makes itself (no SQLSTATE) is one of the connection.
    const std::string state = r.state();
    // An empty Result stands for a send refused or an answer that did not come. A statement
    // skipped in a pipeline has no SQLSTATE either, but its status is not PGRES_FATAL_ERROR, so it
    // does not count against the connection.
    const bool own_error =
        !r.r_ || (lib().PQresultStatus(r.r_) == PGRES_FATAL_ERROR && state.empty());
    // 57P01, a shutdown, gives the connection up; 57014, a statement cancelled or timed out, does
    // not match "57P" and leaves it in use.
    if (state.compare(0, 3, "57P") == 0 || state.compare(0, 2, "08") == 0 || own_error)
        broken_ = true;
    return r;
}

bool Connection::open(std::string& why, bool* fresh, const std::vector<Step>* first,
                      std::vector<Result>* answers) {
    if (fresh)
        *fresh = false;
    if (answers)
        answers->clear();
    if (!lost())
        return true;
    close();
    if (!lib().loaded) {
        why = lib().error;
        return false;
    }
    // An address libpq cannot read is refused before any connection: its
    // message would quote pieces of it, and a password with them.
    const std::string unread = unreadable(conninfo_);
    if (!unread.empty()) {
        why = "its address cannot be read: " + unread;
        return false;
    }
    // Ours first: the string's own values, given after, win.  A server that
    // stops answering on TCP is given up within a few seconds too.
    const std::string timeout = std::to_string(CONNECT_SECONDS);
    // Paired with `values` by position, both ended by a null: a new key needs its value at the
    // same place, before dbname. The keepalive times are in seconds, tcp_user_timeout in
    // milliseconds.
    const char* keys[] = {"connect_timeout",
                          "fallback_application_name",
                          "keepalives",
                          "keepalives_idle",
                          "keepalives_interval",
                          "keepalives_count",
                          "tcp_user_timeout",
                          "dbname",
                          nullptr};
    const char* values[] = {timeout.c_str(), "airticket",       "1",    "5", "1", "3",
                            "5000",          conninfo_.c_str(), nullptr};
    // The final 1 has libpq expand dbname as a whole connection string, at its place in the list.
    conn_ = lib().PQconnectdbParams(keys, values, 1);
    if (!conn_ || lib().PQstatus(conn_) != CONNECTION_OK) {
        // Read before close(), which drops the connection that holds the message.
        why = error();
        if (conn_ && lib().PQconnectionNeedsPassword(conn_))
            why += passfile_hint(conninfo_);
        close();
        return false;
    }
    // The server's notices (a shutdown announced) are not written over the
    // screen: the errors that matter come with the results.
    lib().PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // Never blocked on the socket: every wait is ours, and bounded.
    if (lib().PQsetnonblocking(conn_, 1) != 0) {
        why = error();
        close();
        return false;
    }
    // Every wait of the session bounded; a transaction left open by a
    // stalled copy ends itself.  The caller's first statements go in the
    // same exchange, after it.
    std::vector<Step> steps{{"SELECT set_config('lock_timeout', $1, false),"
                             " set_config('statement_timeout', $2, false),"
                             " set_config('idle_in_transaction_session_timeout', $3, false),"
                             " (SELECT backend_start::text FROM pg_stat_activity"
                             " WHERE pid = pg_backend_pid())",
                             {{std::to_string(lock_ms_), TEXTOID},
                              {std::to_string(statement_ms_), TEXTOID},
                              {std::to_string(statement_ms_ * 2), TEXTOID}},
                             true}};
    // The set-up step ends its own transaction, so a caller's statement that fails, on a table not
    // yet made for instance, leaves the session's bounds in force.
    if (first)
        steps.insert(steps.end(), first->begin(), first->end());
    std::vector<Result> results = pipeline(steps);
    Result set = std::move(results[0]);
    if (answers)
        answers->assign(std::make_move_iterator(results.begin() + 1),
                        std::make_move_iterator(results.end()));
    if (!set.ok() || set.rows() != 1) {
        why = set.message();
        close();
        return false;
    }
    // A process number can be given again after a restart; with the start time it names one
    // session. PgStore::look_up splits the text at its first space.
    session_ = std::to_string(lib().PQbackendPID(conn_)) + " " +
               std::string(set.data(0, 3), set.null(0, 3) ? 0 : set.size(0, 3));
    if (fresh)
        *fresh = true;
    return true;
}

// The parameters' types are told to the server when the text is prepared, not on later runs: the
// same text must always come with the same types.
Result Connection::exec(const char* sql, const std::vector<Param>& params) {
    if (!conn_)
        return Result();
    const auto known = prepared_.find(sql);
    // Counted here for a statement already prepared; pipeline() counts its own exchange.
    if (known != prepared_.end())
        ++exchanges_;
    if (known == prepared_.end())
        // Prepared and run in one exchange.
        return std::move(pipeline({{sql, params}})[0]);
    // These point into `params`, which stays alive until libpq has copied the bytes in the send.
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const Param& p : params) {
        values.push_back(p.bytes.data());
        lengths.push_back(static_cast<int>(p.bytes.size()));
        formats.push_back(1);
    }
    const bool sent =
        lib().PQsendQueryPrepared(conn_, known->second.c_str(), static_cast<int>(params.size()),
                                  values.data(), lengths.data(), formats.data(), 1) == 1;
    return seen(Result(sent ? last() : nullptr));
}

// Sends all the steps before reading an answer, then reads the answers in the same order. There is
// always one Result per step; those not reached when the connection is given up stay empty, which
// ok() tells as failed.
std::vector<Result> Connection::pipeline(const std::vector<Step>& steps) {
    std::vector<Result> results(steps.size());
    if (!conn_)
        return results;
    ++exchanges_;
    if (lib().PQenterPipelineMode(conn_) != 1) {
        broken_ = true;
        return results;
    }
    // A statement is prepared once per connection, in the exchange of its
    // first use, just before it runs: no wait of its own.
    std::vector<std::string> names(steps.size());
    // Marks the steps with two answers to read, the preparation's and the run's. On a new
    // connection the steps A, B, A get the names s0, s1, s0 and give five answers before the final
    // sync.
    std::vector<bool> preparing(steps.size(), false);
    std::map<std::string, std::string> pending; // prepared by this exchange
    bool sent = true;
    for (std::size_t i = 0; i < steps.size() && sent; ++i) {
        const Step& step = steps[i];
        const auto known = prepared_.find(step.sql);
        const auto queued = pending.find(step.sql);
        if (known != prepared_.end()) {
            names[i] = known->second;
        } else if (queued != pending.end()) {
            names[i] = queued->second;
        } else {
            std::vector<unsigned> types;
            types.reserve(step.params.size());
            for (const Param& p : step.params)
                types.push_back(p.type);
            names[i] = "s" + std::to_string(next_name_++);
            sent = lib().PQsendPrepare(conn_, names[i].c_str(), step.sql,
                                       static_cast<int>(types.size()), types.data()) == 1;
            preparing[i] = true;
            // Kept apart from prepared_ until the server has confirmed it: a failed preparation
            // must not pass for a known statement.
            pending.emplace(step.sql, names[i]);
        }
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        for (const Param& p : step.params) {
            values.push_back(p.bytes.data());
            lengths.push_back(static_cast<int>(p.bytes.size()));
            formats.push_back(1);
        }
        sent = sent && lib().PQsendQueryPrepared(
                           conn_, names[i].c_str(), static_cast<int>(step.params.size()),
                           values.data(), lengths.data(), formats.data(), 1) == 1;
        // A sync commits what came before it and ends the skipping after a failure, so later steps
        // still run. The last step needs none of its own: the sync after the loop serves it.
        if (step.own_transaction && i + 1 < steps.size())
            sent = sent && lib().PQpipelineSync(conn_) == 1;
    }
    sent = sent && lib().PQpipelineSync(conn_) == 1;
    // Steps already queued cannot be taken back, so the connection is given up.
    if (!sent) {
        broken_ = true;
        return results;
    }
    // One command's results, up to the null one that ends them; nullptr
    // when the connection is given up.
    const auto answer = [this]() -> PGresult* {
        PGresult* r = next();
        if (!r) {
            broken_ = true;
            return nullptr;
        }
        if (lib().PQstatus(conn_) != CONNECTION_OK) {
            lib().PQclear(r);
            return nullptr;
        }
        while (PGresult* more = next())
            lib().PQclear(more);
        if (broken_) {
            lib().PQclear(r);
            return nullptr;
        }
        return r;
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        bool unprepared = false;
        if (preparing[i]) {
            // A statement that cannot be prepared (a table held by another
            // session past the lock's bound) answers with that reason.
            PGresult* made = answer();
            if (!made)
                return results;
            Result m = seen(Result(made));
            // The server skips the run of a statement it could not prepare. That answer is still
            // read, to stay in step, but dropped: the preparation's error holds the reason.
            unprepared = !m.ok();
            if (unprepared)
                results[i] = std::move(m);
            else
                prepared_.emplace(steps[i].sql, names[i]);
        }
        PGresult* r = answer();
        if (!r)
            return results;
        if (unprepared)
            lib().PQclear(r);
        else
            results[i] = seen(Result(r));
        if (steps[i].own_transaction && i + 1 < steps.size()) {
            // Read by next() alone, as no null result follows a sync; answer() would take the next
            // command's result for more of this one.
            PGresult* sync = next();
            const bool synced = sync && lib().PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
            if (sync)
                lib().PQclear(sync);
            if (!synced) {
                broken_ = true;
                return results;
            }
        }
    }
    // The end of the pipeline, then back to one statement at a time.
    PGresult* sync = next();
    const bool synced = sync && lib().PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    if (sync)
        lib().PQclear(sync);
    // PQexitPipelineMode refuses while results are unread, and a COPY cannot run in pipeline mode.
    if (!synced || lib().PQexitPipelineMode(conn_) != 1)
        broken_ = true;
    return results;
}

// The text may hold several statements; the server stops at the first that fails. Values come back
// as text here, so integer() does not fit them.
Result Connection::run(const char* sql) {
    if (!conn_)
        return Result();
    ++exchanges_;
    return seen(Result(lib().PQsendQuery(conn_, sql) == 1 ? last() : nullptr));
}

// `call` may run several times, so it must offer the same data each time.
template <class Call> bool Connection::put(Call call) {
    // Without blocking, libpq takes no more data while its buffer is full
    // (0): the socket is waited for, within the bound, and it is offered
    // again.
    for (;;) {
        const int r = call();
        if (r == 1)
            return true;
        if (r < 0 || !wait(true))
            return false;
    }
}

// `fields` must match the field() calls that follow: the server finds the next row by this count.
void Connection::CopyRows::row(int fields) {
    buf_ += big_endian(static_cast<std::int16_t>(fields));
}

void Connection::CopyRows::field(const void* data, std::size_t n) {
    // The length goes before the bytes: an int2 is 00 00 00 02 and its two bytes. A null, which
    // the format writes as length -1, cannot be given here.
    buf_ += big_endian(static_cast<std::int32_t>(n));
    buf_.append(static_cast<const char*>(data), n);
    flush(false);
}

void Connection::CopyRows::flush(bool all) {
    constexpr std::size_t kBlock = 1u << 16;
    // libpq would take the data into a buffer that grows as long as the
    // server is behind: each block goes out whole before the next is made.
    if (sent_ && (all || buf_.size() > kBlock))
        sent_ = c_.put([&] {
            return lib().PQputCopyData(c_.conn_, buf_.data(), static_cast<int>(buf_.size()));
        }) && c_.flushed();
    // Emptied even when nothing was sent, so a writer that goes on after a failure does not fill
    // the memory.
    if (all || buf_.size() > kBlock)
        buf_.clear();
}

// A Param's type is not sent, as the format has no place for it: the bytes must have the width of
// their column's type.
bool Connection::copy_in(const char* sql, const std::vector<std::vector<Param>>& rows,
                         std::string& why) {
    return copy_in(
        sql,
        [&rows](CopyRows& out) {
            for (const std::vector<Param>& row : rows) {
                out.row(static_cast<int>(row.size()));
                for (const Param& p : row)
                    out.field(p.bytes.data(), p.bytes.size());
            }
            return true;
        },
        why);
}

// `why` should come in empty: the server's first error is kept there only if nothing is in it yet.
bool Connection::copy_in(const char* sql, const std::function<bool(CopyRows&)>& write,
                         std::string& why) {
    if (!conn_) {
        why = "no connection to the server";
        return false;
    }
    ++exchanges_;
    {
        Result start(lib().PQsendQuery(conn_, sql) == 1 ? last() : nullptr);
        // For a start without an answer r_ is null, which PQresultStatus tells as a fatal error,
        // so that case ends here too.
        if (lib().PQresultStatus(start.r_) != PGRES_COPY_IN) {
            why = start.r_ ? start.message() : error();
            seen(std::move(start));
            return false;
        }
    }
    CopyRows out(*this);
    // The length is given because the signature ends in a NUL, which a plain C string would lose.
    out.buf_.assign("PGCOPY\n\377\r\n\0", 11);
    out.buf_.append(8, '\0'); // flags, header extension
    const bool whole = write(out);
    // -1 where a row's count of fields would stand ends the data.
    if (whole)
        out.buf_ += big_endian(static_cast<std::int16_t>(-1));
    else
        out.buf_.clear();
    out.flush(true);
    const bool sent = out.sent_;
    const char* cut = sent && whole ? nullptr : "the copy was cut short";
    // PQputCopyEnd comes before `sent && whole` in the test, so that a copy cut short is ended as
    // well; its text `cut` makes the server fail the COPY and store nothing.
    bool ok = !broken_ && put([&] { return lib().PQputCopyEnd(conn_, cut); }) && sent && whole;
    while (PGresult* r = next()) {
        Result res = seen(Result(r));
        if (!res.ok()) {
            ok = false;
            if (why.empty())
                why = res.message();
        }
    }
    if (broken_) {
        ok = false;
        seen(Result());
    }
    // Replaces the server's own wording of the failure asked for above.
    if (!whole && !broken_)
        why = "the copy was cut short";
    if (!ok && why.empty())
        why = error();
    return ok;
}

// A silence past the bound is this class's finding, not libpq's, whose message would not tell it:
// silent_ goes first.
std::string Connection::error() const {
    if (!silent_.empty())
        return silent_;
    if (!conn_)
        return "no connection to the server";
    return first_line(lib().PQerrorMessage(conn_));
}

} // namespace pg

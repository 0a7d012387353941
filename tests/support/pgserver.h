// A throwaway PostgreSQL server for the tests and the benchmarks: a cluster
// made by initdb in a folder of its own under $TMPDIR (else /tmp), its
// postgres listening only on a Unix socket in that folder (no TCP port), run
// as the user nobody when the tests run as root.  A guard process stops the
// server and removes the folder once the process that made it is gone, by
// whatever end, so no server outlives its test.
//
// The server's programs come from $AIRTICKET_PG_BIN, else the newest
// /usr/lib/postgresql/*/bin, else the PATH.
#pragma once

#include <string>

class PgServer {
  public:
    // Makes the cluster and starts the server; throws std::runtime_error
    // with the server's log when it cannot.  The tests' server skips the
    // syncs (a stop "immediate" keeps what the system holds); a `durable`
    // one syncs as a real server does, for the benchmarks.
    explicit PgServer(bool durable = false);
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // The connection string (key=value form) of database `db`.
    std::string conninfo(const std::string& db = "postgres") const;
    // A new empty database; its connection string.
    std::string fresh_database();
    // Runs fixed SQL on database `db` (psql -c); throws when it fails.
    void sql(const std::string& db, const std::string& statements) const;

    // Stops the server: "immediate" (as a crash), "fast" or "smart".
    void stop(const char* mode = "immediate");
    void start();
    // Stops (SIGSTOP) or resumes (SIGCONT) the server and every process
    // of it, as a machine that hangs: it answers nothing meanwhile.
    void pause(bool stopped);
    bool running() const { return running_; }
    const std::string& folder() const { return folder_; }

  private:
    int run(const std::string& program, const std::string& args) const;
    std::string folder_, bin_;
    bool running_ = false;
    int databases_ = 0;
    int guard_ = -1; // the write end of the guard's pipe
    int guard_pid_ = -1;
};

/*
 * Makes a PostgreSQL cluster in a fresh folder, drives it by running the server's own programs as
 * children, and ties its life to a pipe. The constructor's order matters: folder, owner, guard,
 * initdb, settings, start. The guard is forked before initdb, so a later throw, which runs no
 * destructor, still leaves the clean-up to it when the process ends. Closing the pipe's write end
 * is what sets the guard to work.
 */
#include "tests/support/pgserver.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <glob.h>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string bin_folder() {
    // A variable that is set but empty counts as not set.
    if (const char* env = std::getenv("AIRTICKET_PG_BIN"); env && *env)
        return env;
    glob_t g{};
    std::string best;
    long best_version = -1;
    if (::glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) == 0) {
        for (std::size_t i = 0; i < g.gl_pathc; ++i) {
            const std::string p = g.gl_pathv[i];
            // The number ends at the first character that is no digit, so
            // ".../postgresql/16/bin/initdb" gives 16. Comparing numbers matters because glob
            // sorts as text: with 9 and 16 installed, 9 comes last, yet 16 is kept.
            const long v =
                std::strtol(p.c_str() + std::strlen("/usr/lib/postgresql/"), nullptr, 10);
            if (v > best_version) {
                best_version = v;
                best = p.substr(0, p.size() - std::strlen("/initdb"));
            }
        }
    }
    ::globfree(&g);
    return best; // empty: the PATH
}

// The user the server runs as when the tests run as root: the server
// refuses root.
bool as_nobody(uid_t& uid, gid_t& gid) {
    // uid and gid stay untouched when the result is false, so the caller must look at the result
    // first.
    if (::geteuid() != 0)
        return false;
    const passwd* pw = ::getpwnam("nobody");
    if (!pw)
        throw std::runtime_error("the tests run as root and there is no user nobody to run the "
                                 "PostgreSQL server");
    uid = pw->pw_uid;
    gid = pw->pw_gid;
    return true;
}

// Runs argv in `dir`, as nobody when root, stdout and stderr to `log`
// (appended) or to the test's own; its exit status.
int spawn(const std::vector<std::string>& argv, const std::string& dir, const std::string& log,
          bool drop, int stdin_fd = -1) {
    uid_t uid = 0;
    gid_t gid = 0;
    // Looked up before the fork so that a missing user nobody throws in the test itself, not in a
    // child that would unwind a copy of the test's stack.
    const bool nobody = drop && as_nobody(uid, gid);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (stdin_fd >= 0)
            ::dup2(stdin_fd, 0);
        // Groups first, user last: once the user is given up, the process has no right left to
        // change its groups.
        if (nobody && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            _exit(126);
        if (!dir.empty() && ::chdir(dir.c_str()) != 0)
            _exit(126);
        if (!log.empty()) {
            // Opened after the change of user, so a new log belongs to whoever the program runs
            // as. When it cannot be opened, the output stays on the test's own.
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
        }
        // The pointers borrow the strings of argv, which live until execvp replaces the process.
        // execvp needs the closing null pointer.
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        // _exit skips the exit handlers and the buffered output copied from the test. 127 means
        // the program could not be run, 126 that the child could not be prepared.
        _exit(127);
    }
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    // A death by signal is folded into the number: SIGKILL, 9, gives 137.
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

PgServer::PgServer(bool durable) : bin_(bin_folder()) {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp writes the real name over the X's, so the string must be writable and is the
    // folder's path afterwards.
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/airticket-pg-XXXXXX";
    if (!::mkdtemp(base.data()))
        throw std::runtime_error("cannot make a folder for the PostgreSQL server in " + base);
    folder_ = base;
    uid_t uid = 0;
    gid_t gid = 0;
    // mkdtemp makes the folder with mode 0700, so the server's user must own it to work in it.
    if (as_nobody(uid, gid) && ::chown(folder_.c_str(), uid, gid) != 0)
        throw std::runtime_error("cannot give " + folder_ + " to the user nobody");

    // The guard: it waits for the end of this process (its pipe closes) and
    // then stops the server and removes the folder.
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("cannot make the guard's pipe");
    const std::string pg_ctl = bin_.empty() ? "pg_ctl" : bin_ + "/pg_ctl";
    const pid_t guard = ::fork();
    // The child closes its own copy of the write end first: otherwise its cat would inherit it and
    // never see the pipe end.
    if (guard == 0) {
        ::setsid();
        ::close(fds[1]);
        // Outlives a kill of the test's process group.
        spawn({"/bin/sh", "-c",
               "cat >/dev/null; \"$1\" -D \"$2/data\" -m immediate -w stop >/dev/null 2>&1;"
               " rm -rf \"$2\"",
               "sh", pg_ctl, folder_},
              "/", "", true, fds[0]);
        // Leaves without running the exit handlers and static destructors copied from the test.
        _exit(0);
    }
    ::close(fds[0]);
    if (guard < 0) {
        ::close(fds[1]);
        throw std::runtime_error("cannot start the guard of the PostgreSQL server");
    }
    // Marked close-on-exec below, so that initdb, pg_ctl and the server they start do not hold the
    // write end; a server holding it would keep the guard waiting.
    guard_ = fds[1];
    guard_pid_ = guard;
    ::fcntl(guard_, F_SETFD, FD_CLOEXEC);

    if (run("initdb",
            "-D " + folder_ + "/data -U airticket -A trust --no-sync -E UTF8 --locale=C") != 0)
        throw std::runtime_error("initdb failed:\n" + read_text(folder_ + "/log"));
    // Appended, because the last entry for a setting wins over those initdb wrote.
    std::ofstream conf(folder_ + "/data/postgresql.conf", std::ios::app);
    conf << "listen_addresses = ''\n"
         << "unix_socket_directories = '" << folder_ << "'\n"
         << (durable ? "" : "fsync = off\n") << "max_connections = 60\n"
         << "shared_buffers = 32MB\n";
    conf.close();
    // Looked at after the close, so that a failed flush counts too.
    if (!conf)
        throw std::runtime_error("cannot write the server's settings");
    start();
}

PgServer::~PgServer() {
    if (guard_ >= 0)
        ::close(guard_);
    // The guard stops the server and removes the folder; it is waited for,
    // so that the folder is gone when the test ends.
    int st = 0;
    while (::waitpid(guard_pid_, &st, 0) < 0 && errno == EINTR) {
    }
}

int PgServer::run(const std::string& program, const std::string& args) const {
    // The arguments are split at blanks and no quoting is understood, so the folder's path must
    // hold no blank.
    std::vector<std::string> argv{bin_.empty() ? program : bin_ + "/" + program};
    std::istringstream words(args);
    for (std::string w; words >> w;)
        argv.push_back(w);
    return spawn(argv, folder_, folder_ + "/log", true);
}

void PgServer::start() {
    if (run("pg_ctl", "-D " + folder_ + "/data -l " + folder_ + "/server.log -w -t 60 start") != 0)
        throw std::runtime_error("the PostgreSQL server did not start:\n" +
                                 read_text(folder_ + "/server.log"));
    running_ = true;
}

void PgServer::stop(const char* mode) {
    run("pg_ctl", "-D " + folder_ + "/data -m " + mode + " -w stop");
    running_ = false;
}

void PgServer::pause(bool stopped) {
    std::ifstream pidfile(folder_ + "/data/postmaster.pid");
    // The first line of postmaster.pid is the main server process's number. That process is
    // signalled first: once stopped, it can fork no child that the walk through /proc would miss.
    long postmaster = 0;
    if (!(pidfile >> postmaster) || postmaster <= 0)
        throw std::runtime_error("the server has no postmaster.pid");
    const int sig = stopped ? SIGSTOP : SIGCONT;
    ::kill(static_cast<pid_t>(postmaster), sig);
    // Its children: every process whose parent it is.
    DIR* proc = ::opendir("/proc");
    if (!proc)
        throw std::runtime_error("cannot read /proc");
    while (const dirent* e = ::readdir(proc)) {
        // Names that are no number, such as "self", give 0 and are passed over.
        const long pid = std::atol(e->d_name);
        if (pid <= 0)
            continue;
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        // The command's name stands in parentheses and may itself hold blanks and parentheses, so
        // the fields are counted from the last one. "4400 (a (b)) S 4321" leaves "S 4321": the
        // state, then the parent.
        const std::size_t paren = line.rfind(')');
        if (paren == std::string::npos)
            continue;
        std::istringstream rest(line.substr(paren + 1));
        std::string state;
        long parent = 0;
        if (rest >> state >> parent && parent == postmaster)
            ::kill(static_cast<pid_t>(pid), sig);
    }
    ::closedir(proc);
}

std::string PgServer::conninfo(const std::string& db) const {
    // A host that begins with a slash is taken as the folder of the server's Unix socket.
    return "host=" + folder_ + " user=airticket dbname=" + db;
}

std::string PgServer::fresh_database() {
    // The counter only goes up, so names are not reused on one server: t1, t2 and so on.
    const std::string name = "t" + std::to_string(++databases_);
    sql("postgres", "CREATE DATABASE " + name);
    return conninfo(name);
}

void PgServer::sql(const std::string& db, const std::string& statements) const {
    // Run as the test's own user, since trust authentication lets it be airticket without a
    // password. -X keeps a personal psqlrc out of it.
    const std::string psql = bin_.empty() ? "psql" : bin_ + "/psql";
    if (spawn({psql, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", folder_, "-U", "airticket", "-d",
               db, "-c", statements},
              "", folder_ + "/sql.log", false) != 0)
        throw std::runtime_error("psql failed on " + db + ":\n" + read_text(folder_ + "/sql.log"));
}

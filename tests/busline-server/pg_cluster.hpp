// A PostgreSQL server of the tests' own: initdb into a temporary folder, started with pg_ctl on a
// Unix socket in that folder (no TCP port to collide on), one per test binary. PostgreSQL refuses
// to run as root, so under root the cluster runs as the unprivileged user "nobody". A guard
// process stops the cluster when the test binary ends in any way, a crash included.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace busline::reward::testing {

class PgCluster {
  public:
    // Starts the cluster; on failure error() says why and running() is false.
    PgCluster() {
        bin_ = find_bin();
        if (bin_.empty()) {
            error_ =
                "PostgreSQL server binaries not found under /usr/lib/postgresql (Debian package postgresql)";
            return;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "busline-pg-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            error_ = "mkdtemp failed";
            return;
        }
        dir_ = pattern;
        if (::geteuid() == 0) {
            const passwd* pw = ::getpwnam("nobody");
            if (pw == nullptr) {
                error_ = "running as root and there is no user \"nobody\" to run PostgreSQL as";
                return;
            }
            uid_ = pw->pw_uid;
            gid_ = pw->pw_gid;
            if (::chown(dir_.c_str(), uid_, gid_) != 0) {
                error_ = "cannot hand the cluster folder to nobody";
                return;
            }
        }
        const std::string data = (dir_ / "data").string();
        if (run({(bin_ / "initdb").string(), "-D", data, "-U", "busline", "--auth=trust", "-E", "UTF8",
                 "--locale=C", "--no-sync"},
                dir_ / "initdb.log") != 0) {
            error_ = "initdb failed:\n" + read(dir_ / "initdb.log");
            return;
        }
        // Durability of the cluster itself is not under test (the tests never kill PostgreSQL):
        // skip fsync for speed.
        std::ofstream(dir_ / "data" / "postgresql.conf", std::ios::app)
            << "\nlisten_addresses = ''\nunix_socket_directories = '" << dir_.string() << "'\n"
            << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
            << "max_connections = 400\nshared_buffers = 64MB\n";
        if (::geteuid() == 0) ::chown((dir_ / "data" / "postgresql.conf").c_str(), uid_, gid_);
        if (run({(bin_ / "pg_ctl").string(), "-D", data, "-l", (dir_ / "postgres.log").string(), "-w", "-t",
                 "60", "start"},
                dir_ / "pg_ctl.log") != 0) {
            error_ = "pg_ctl start failed:\n" + read(dir_ / "pg_ctl.log") + read(dir_ / "postgres.log");
            return;
        }
        running_ = true;
        start_guard();
    }
    ~PgCluster() {
        if (running_) {
            run({(bin_ / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-m", "immediate", "-w", "stop"},
                dir_ / "pg_ctl_stop.log");
        }
        if (guard_pipe_ >= 0) ::close(guard_pipe_);  // the guard sees EOF and has nothing left to do
        if (guard_pid_ > 0) ::waitpid(guard_pid_, nullptr, 0);
        std::error_code ec;
        if (!dir_.empty() && std::getenv("BUSLINE_KEEP_TEST_DIRS") == nullptr)
            std::filesystem::remove_all(dir_, ec);
    }
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    bool running() const { return running_; }
    const std::string& error() const { return error_; }

    // An immediate stop (as a crash would) and a start; true once the cluster accepts connections
    // again. Every connection open before is gone.
    bool restart() {
        if (!running_) return false;
        const std::string data = (dir_ / "data").string();
        if (run({(bin_ / "pg_ctl").string(), "-D", data, "-m", "immediate", "-w", "stop"},
                dir_ / "pg_ctl_stop.log") != 0)
            return false;
        running_ = run({(bin_ / "pg_ctl").string(), "-D", data, "-l", (dir_ / "postgres.log").string(), "-w",
                        "-t", "60", "start"},
                       dir_ / "pg_ctl.log") == 0;
        return running_;
    }

    // A URI for database `name` over the cluster's socket.
    std::string uri(const std::string& name) const {
        return "postgresql://busline@/" + name + "?host=" + dir_.string();
    }
    // A fresh, empty database; its URI, or empty on failure.
    std::string create_database() {
        const std::string name = "test_" + std::to_string(++databases_);
        const int rc = run_as_self({(bin_ / "psql").string(), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d",
                                    uri("postgres"), "-c", "CREATE DATABASE " + name},
                                   dir_ / "createdb.log");
        return rc == 0 ? uri(name) : std::string();
    }

  private:
    static std::filesystem::path find_bin() {
        std::filesystem::path best;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
            const auto bin = entry.path() / "bin";
            if (std::filesystem::exists(bin / "pg_ctl") &&
                (best.empty() || entry.path().filename() > best.parent_path().filename()))
                best = bin;
        }
        return best;
    }
    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Runs argv as the cluster's user with output to `log`; its exit code.
    int run(std::vector<std::string> argv, const std::filesystem::path& log) const {
        return spawn(std::move(argv), log, true);
    }
    int run_as_self(std::vector<std::string> argv, const std::filesystem::path& log) const {
        return spawn(std::move(argv), log, false);
    }
    int spawn(std::vector<std::string> argv, const std::filesystem::path& log, bool as_cluster_user) const {
        const pid_t pid = ::fork();
        if (pid < 0) return -1;
        if (pid == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            if (as_cluster_user && ::geteuid() == 0) {
                if (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0) ::_exit(126);
            }
            if (::chdir(dir_.c_str()) != 0) ::_exit(126);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // A child that blocks on a pipe; when the test binary ends, however it ends, the pipe closes
    // and the child stops the cluster.
    void start_guard() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        const pid_t pid = ::fork();
        if (pid < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return;
        }
        if (pid == 0) {
            ::close(fds[1]);
            char c;
            while (::read(fds[0], &c, 1) < 0 && errno == EINTR) {
            }
            const std::string data = (dir_ / "data").string();
            if (std::filesystem::exists(dir_ / "data" / "postmaster.pid")) {
                run({(bin_ / "pg_ctl").string(), "-D", data, "-m", "immediate", "-w", "stop"},
                    dir_ / "guard.log");
                std::error_code ec;
                if (std::getenv("BUSLINE_KEEP_TEST_DIRS") == nullptr) std::filesystem::remove_all(dir_, ec);
            }
            ::_exit(0);
        }
        ::close(fds[0]);
        guard_pipe_ = fds[1];
        guard_pid_ = pid;
    }

    std::filesystem::path bin_, dir_;
    uid_t uid_ = ::getuid();
    gid_t gid_ = ::getgid();
    bool running_ = false;
    std::string error_;
    int guard_pipe_ = -1;
    pid_t guard_pid_ = -1;
    std::atomic<int> databases_{0};
};

}  // namespace busline::reward::testing

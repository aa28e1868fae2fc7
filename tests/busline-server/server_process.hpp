// Starts the real busline-server binary on a free loopback port in a fresh temporary folder, for
// tests and benchmarks. No shell: fork and exec with an argument vector; the server's stdout and
// stderr go to <folder>/server.log, which is also where the bound port is read from.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace busline::reward::testing {

// The proof constants and [server] keys the fixtures use, written as a settings file.
struct FixtureSettings {
    std::map<std::string, std::string> reward = {
        {"sepo_multiplier", "7919"}, {"sepo_addend", "104729"},  {"seti_modulus", "86400"},
        {"seti_multiplier", "4099"}, {"seti_addend", "1299709"}, {"base_url", "\"http://127.0.0.1:8787\""}};
    // Limits are wide open unless a test narrows them: tests of other things credit and register
    // at machine speed from one address.
    std::map<std::string, std::string> server = {{"token_secret_file", "\"token.key\""},
                                                 {"token_lifetime_days", "30"},
                                                 {"proof_window_seconds", "300"},
                                                 {"credit_interval_seconds", "0"},
                                                 {"credit_seconds_per_level", "0"},
                                                 {"credit_burst", "1"},
                                                 {"max_init_point", "500"},
                                                 {"accounts_per_address_per_hour", "1000000"},
                                                 {"max_connections_per_address", "512"}};
    std::string text() const {
        std::string out = "[reward]\n";
        for (const auto& [k, v] : reward) out += k + " = " + v + "\n";
        out += "\n[server]\n";
        for (const auto& [k, v] : server) out += k + " = " + v + "\n";
        return out;
    }
};

inline std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ServerProcess {
  public:
    // db: a postgresql:// URI, or empty for a SQLite file in the server's folder. key_file: the
    // token key to share with other instances, or empty for one in the server's folder.
    explicit ServerProcess(const FixtureSettings& settings = {}, std::vector<std::string> extra_args = {},
                           std::string db = {}, std::filesystem::path key_file = {}) {
        std::string pattern = (std::filesystem::temp_directory_path() / "busline-server-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        dir_ = pattern;
        db_ = db.empty() ? (dir_ / "reward.sqlite").string() : db;
        key_file_ = key_file.empty() ? dir_ / "token.key" : key_file;
        std::ofstream(dir_ / "settings.toml") << settings.text();
        // A test may name the port itself ("--port N" among extra_args); 0 picks a free one.
        const bool own_port = std::find(extra_args.begin(), extra_args.end(), "--port") != extra_args.end();
        args_ = {BUSLINE_SERVER_BIN,
                 "--db",
                 db_,
                 "--token-key",
                 key_file_.string(),
                 "--settings",
                 (dir_ / "settings.toml").string()};
        if (!own_port) args_.insert(args_.end(), {"--port", "0"});
        // The cheapest Argon2id parameters unless a test asks for others: most tests exercise the
        // logic, not the hash cost.
        if (std::find(extra_args.begin(), extra_args.end(), "--pwhash-opslimit") == extra_args.end())
            args_.insert(args_.end(), {"--pwhash-opslimit", "1", "--pwhash-memlimit", "8192"});
        args_.insert(args_.end(), extra_args.begin(), extra_args.end());
    }
    ~ServerProcess() {
        stop();
        std::error_code ec;
        if (!dir_.empty() && std::getenv("BUSLINE_KEEP_TEST_DIRS") == nullptr)
            std::filesystem::remove_all(dir_, ec);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path log_file() const { return dir_ / "server.log"; }
    std::string log() const { return read_text(log_file()); }
    int port() const { return port_; }
    // The admin port (/healthz, /readyz, /metrics), from the "admin listening on" line.
    int admin_port() const {
        const std::string text = log();
        const std::string marker = "admin listening on 127.0.0.1:";
        const auto at = text.rfind(marker);
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + marker.size());
    }
    const std::string& db() const { return db_; }
    const std::filesystem::path& key_file() const { return key_file_; }
    pid_t pid() const { return pid_; }

    // SIGKILL and reap: the crash a deployment must survive.
    void kill_hard() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // Starts the server and waits for its "listening on" line; false when it exited instead.
    bool start() {
        const std::size_t earlier = log().size();  // a restart appends to the same log
        if (!spawn()) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const std::string marker = "listening on 127.0.0.1:";
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = log().substr(earlier);
            // Both lines are written at once; the admin line comes second.
            if (const auto at = text.find(marker);
                at != std::string::npos && text.find("admin listening on") != std::string::npos &&
                text.find('\n', text.find("admin listening on")) != std::string::npos) {
                port_ = std::atoi(text.c_str() + at + marker.size());
                return port_ > 0;
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Runs the server expecting it to refuse to start; returns its exit code (nullopt if it kept running).
    std::optional<int> run_until_exit() {
        if (!spawn()) return std::nullopt;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stop();
        return std::nullopt;
    }

    // SIGTERM and wait; returns the exit status (0 after a clean stop).
    int stop() {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    // fork and exec rather than posix_spawn: the child asks to be killed when the test (or
    // benchmark) process dies, so a crash never leaves a server running.
    bool spawn() {
        if (dir_.empty()) return false;
        const std::string log_path = log_file().string();
        std::vector<char*> argv;
        for (auto& a : args_) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            const int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) ::_exit(127);
            ::execve(argv[0], argv.data(), environ);
            ::_exit(127);
        }
        return true;
    }

    std::filesystem::path dir_;
    std::string db_;
    std::filesystem::path key_file_;
    std::vector<std::string> args_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace busline::reward::testing

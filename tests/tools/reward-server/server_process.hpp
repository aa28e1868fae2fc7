// Starts the real busline-server binary on a free loopback port in a fresh temporary folder, for
// tests and benchmarks. No shell: posix_spawn with an argument vector; the server's stdout and
// stderr go to <folder>/server.log, which is also where the bound port is read from.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
    std::map<std::string, std::string> server = {{"token_secret_file", "\"token.key\""},
                                                 {"token_lifetime_days", "30"},
                                                 {"proof_window_seconds", "300"}};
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
    explicit ServerProcess(const FixtureSettings& settings = {}, std::vector<std::string> extra_args = {}) {
        std::string pattern = (std::filesystem::temp_directory_path() / "busline-server-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        dir_ = pattern;
        std::ofstream(dir_ / "settings.toml") << settings.text();
        args_ = {BUSLINE_SERVER_BIN, "--port", "0", "--db", (dir_ / "reward.sqlite").string(), "--settings",
                 (dir_ / "settings.toml").string(),
                 // The cheapest Argon2id parameters: the tests exercise the logic, not the hash cost.
                 "--pwhash-opslimit", "1", "--pwhash-memlimit", "8192"};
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

    // Starts the server and waits for its "listening on" line; false when it exited instead.
    bool start() {
        if (!spawn()) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const std::string marker = "listening on 127.0.0.1:";
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = log();
            if (const auto at = text.find(marker);
                at != std::string::npos && text.find('\n', at) != std::string::npos) {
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
    bool spawn() {
        if (dir_.empty()) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log_path = log_file().string();
        posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (auto& a : args_) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) pid_ = -1;
        return rc == 0;
    }

    std::filesystem::path dir_;
    std::vector<std::string> args_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace busline::reward::testing

#pragma once
// Shared by the reliability tests: scratch folders, child processes killed at will, trace reading.
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace reliability {

namespace fs = std::filesystem;

/// A fresh folder under the system temp directory, removed with everything in it.
class TempDir {
  public:
    explicit TempDir(const std::string& tag = "rel") {
        std::string pattern = (fs::temp_directory_path() / ("busline-" + tag + "-XXXXXX")).string();
        char* made = mkdtemp(pattern.data());
        path_ = made ? fs::path(made) : fs::path();
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

/// A child process with stdout and stderr sent to a file.
struct Child {
    pid_t pid = -1;
    static Child spawn(std::vector<std::string> args, const fs::path& output) {
        Child c;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return c;
    }
    /// Waits up to `limit` for the child to end by itself; kills it after that. Returns the exit
    /// code, or 128 + signal.
    int wait(std::chrono::milliseconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        int st = 0;
        while (waitpid(pid, &st, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid, SIGKILL);
                waitpid(pid, &st, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    void killNow() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        int st;
        waitpid(pid, &st, 0);
        pid = -1;
    }
    ~Child() { killNow(); }
};

/// Every trace line of a file; a line cut short by a kill is skipped.
inline std::vector<nlohmann::json> readTrace(const fs::path& file) {
    std::vector<nlohmann::json> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_discarded()) out.push_back(std::move(j));
    }
    return out;
}

inline std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// A whole number from the environment, or `def`.
inline int envInt(const char* name, int def) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : def;
}

}  // namespace reliability

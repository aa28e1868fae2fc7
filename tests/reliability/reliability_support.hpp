#pragma once
// Shared by the reliability tests: scratch folders, child processes killed at will, trace reading.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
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
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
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

#include <sys/mount.h>

namespace reliability {

/// A small tmpfs mounted on a fresh folder, unmounted (lazily, so a straggling handle cannot keep
/// it) when this goes. `error` is set when mounting was refused (not root, no CAP_SYS_ADMIN).
class SmallDisk {
  public:
    explicit SmallDisk(std::size_t bytes) : dir_("disk") {
        mount_ = dir_.path() / "m";
        fs::create_directories(mount_);
        std::string opts = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", mount_.c_str(), "tmpfs", 0, opts.c_str()) != 0)
            error = std::string("cannot mount a tmpfs here (") + std::strerror(errno) + "; needs root)";
        else
            mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    const fs::path& path() const { return mount_; }

    /// Fills every free byte with a filler file; returns how many bytes it took.
    std::size_t fill() {
        std::FILE* f = std::fopen((mount_ / "filler").c_str(), "ab");
        if (!f) return 0;
        std::setvbuf(f, nullptr, _IONBF, 0);
        std::string block(4096, 'x');
        std::size_t n = 0;
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) n += block.size();
        // The last partial block, byte by byte.
        while (std::fwrite("x", 1, 1, f) == 1) ++n;
        std::fclose(f);
        return n;
    }
    void freeSpace() {
        std::error_code ec;
        fs::remove(mount_ / "filler", ec);
    }
    std::string error;

  private:
    TempDir dir_;
    fs::path mount_;
    bool mounted_ = false;
};

/// Makes `target` (a file or folder) read-only for this process, even as root: a read-only bind
/// mount of it onto itself. Falls back to file modes for a normal user. `error` when neither works.
class ReadOnly {
  public:
    explicit ReadOnly(const fs::path& target) : target_(target) {
        if (::geteuid() != 0) {
            std::error_code ec;
            fs::permissions(target, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove, ec);
            chmodded_ = !ec;
            if (ec) error = ec.message();
            return;
        }
        if (::mount(target.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            error = std::string("bind mount refused: ") + std::strerror(errno);
            return;
        }
        bound_ = true;
        if (::mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            error = std::string("read-only remount refused: ") + std::strerror(errno);
    }
    ~ReadOnly() {
        if (bound_) ::umount2(target_.c_str(), MNT_DETACH);
        if (chmodded_) {
            std::error_code ec;
            fs::permissions(target_, fs::perms::owner_write, fs::perm_options::add, ec);
        }
    }
    ReadOnly(const ReadOnly&) = delete;
    ReadOnly& operator=(const ReadOnly&) = delete;
    std::string error;

  private:
    fs::path target_;
    bool bound_ = false;
    bool chmodded_ = false;
};

}  // namespace reliability

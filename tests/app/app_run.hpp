#pragma once
// Runs the fixture app as a child process for the app-level tests, and gives each test a
// fresh folder of its own.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

namespace app_test {

inline std::filesystem::path tempDir(const std::string& tag) {
    auto p = std::filesystem::temp_directory_path() / ("busline-" + tag + "-" + std::to_string(::getpid()) +
                                                       "-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(p);
    return p;
}

struct Run {
    int code;
    std::string out;
};

/// The fixture binary with `args` (a shell command line), its exit code and everything it printed.
inline Run runApp(const std::string& args) {
    std::string cmd = std::string(FIXTURE_BIN) + " " + args + " 2>&1";
    Run r{0, ""};
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
    int st = ::pclose(p);
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

}  // namespace app_test

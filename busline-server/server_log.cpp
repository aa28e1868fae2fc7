/*
 * Writes the server's log to stderr as JSON, one object per line. Both entry points build an
 * ordered object, so the keys appear in the order they are set, and hand it to one writer, which
 * serialises it and then prints it under a process-wide mutex.
 */
#include "server_log.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>

namespace busline::reward {
namespace {

std::mutex log_mutex;

std::string now_text() {
    // Flooring to whole seconds keeps fractions out of the printed time.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return fmt::format("{:%FT%TZ}", now);
}

void write_line(const nlohmann::ordered_json& line) {
    // Invalid UTF-8 (a client's bytes in a path) is replaced, never a reason to lose the line.
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The text, its line feed and the flush share one lock, so lines from two threads cannot mix.
    std::lock_guard lock(log_mutex);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

void log_event(LogLevel level, std::string_view message) {
    nlohmann::ordered_json line;
    line["time"] = now_text();
    line["level"] = level == LogLevel::Info ? "info" : level == LogLevel::Warning ? "warning" : "error";
    line["message"] = message;
    write_line(line);
}

void log_request(std::string_view method, std::string_view path, int status, std::string_view outcome,
                 double milliseconds) {
    nlohmann::ordered_json line;
    line["time"] = now_text();
    line["method"] = method;
    line["path"] = path;
    line["status"] = status;
    line["outcome"] = outcome;
    // Rounds to three decimals: 0.41237 becomes 412.37, then 412, then 0.412.
    line["ms"] = std::round(milliseconds * 1000.0) / 1000.0;
    write_line(line);
}

}  // namespace busline::reward

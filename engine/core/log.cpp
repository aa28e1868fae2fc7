#include "engine/core/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "engine/core/assert.hpp"

namespace engine {
namespace {
struct Entry {
    int id;
    Log::Sink sink;
};
std::vector<Entry>& sinks() {
    static std::vector<Entry> s;
    return s;
}
int nextId = 1;
int stdoutSinkId = 0;  // the sink error() sends to stderr instead
}  // namespace

void Log::write(std::string_view line) {
    // Copy so a sink may add or remove sinks while being called.
    auto copy = sinks();
    for (auto& e : copy) e.sink(line);
}

void Log::engine(std::string_view line) {
    std::string s = "[engine] ";
    s += line;
    write(s);
}

void Log::error(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    auto copy = sinks();
    for (auto& e : copy)
        if (e.id != stdoutSinkId) e.sink(line);
}

int Log::addSink(Sink sink) {
    int id = nextId++;
    sinks().push_back({id, std::move(sink)});
    return id;
}

void Log::removeSink(int id) {
    if (id == stdoutSinkId) stdoutSinkId = 0;
    auto& s = sinks();
    for (auto it = s.begin(); it != s.end(); ++it)
        if (it->id == id) {
            s.erase(it);
            return;
        }
}

int Log::addStdoutSink() {
    stdoutSinkId = addSink([](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    });
    return stdoutSinkId;
}

namespace detail {
void assertionFailed(const char* condition, const char* message, const char* file, int line) {
    std::string text = std::string("assertion failed: ") + condition + " (" + message + ") at " + file + ":" +
                       std::to_string(line);
    std::fprintf(stderr, "[engine] %s\n", text.c_str());
    std::fflush(stderr);
    // Sinks may be file writers; a line there helps when stderr is lost.
    Log::engine(text);
    std::abort();
}
}  // namespace detail

}  // namespace engine

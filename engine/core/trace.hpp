#pragma once
// Trace of what the game did, one JSON object a line: scene loads, log lines, ad calls, HTTP
// requests, opened URLs, preference writes, audio play/stop and quit. Listeners (the scenario
// runner) see every event; a file is written when --trace names one. Callers never pass secrets.
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace engine {

class Trace {
  public:
    using Listener = std::function<void(const nlohmann::json&)>;
    ~Trace();

    /// Adds "t" (unscaled seconds since start) and "frame" and hands the event to every listener.
    void emit(nlohmann::json ev);
    /// True when an event would go anywhere (a listener or a file): callers building an event
    /// for every frame check this first, so an untraced run builds none.
    bool wanted() const { return file_ || !listeners_.empty(); }
    int addListener(Listener l);
    void removeListener(int id);
    /// Writes every later event to `path`; returns false when the file cannot be opened.
    bool openFile(const std::string& path);

    void setClock(const double* unscaledTime, const long* frame) {
        time_ = unscaledTime;
        frame_ = frame;
    }

  private:
    std::vector<std::pair<int, Listener>> listeners_;
    int next_ = 1;
    std::FILE* file_ = nullptr;
    const double* time_ = nullptr;
    const long* frame_ = nullptr;
};

}  // namespace engine

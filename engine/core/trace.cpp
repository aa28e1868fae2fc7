/*
 * Stamps an event with time and frame, writes it to the open file as one flushed line, then hands
 * the same object to the listeners.
 */
#include "engine/core/trace.hpp"

#include <cmath>

namespace engine {

Trace::~Trace() {
    if (file_) std::fclose(file_);
}

void Trace::emit(nlohmann::json ev) {
    nlohmann::json line = nlohmann::json::object();
    line["t"] = time_ ? std::round(*time_ * 1e4) / 1e4 : 0.0;
    line["frame"] = frame_ ? *frame_ : 0;
    // Copied after the stamps, so an event's own "t" or "frame" wins.
    for (auto& [k, v] : ev.items()) line[k] = v;
    if (file_) {
        auto s = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        std::fputs(s.c_str(), file_);
        std::fputc('\n', file_);
        std::fflush(file_);
    }
    // A listener may add or remove listeners while it is called; the loop runs over the copy.
    auto copy = listeners_;
    for (auto& [_, l] : copy) l(line);
}

int Trace::addListener(Listener l) {
    listeners_.emplace_back(next_, std::move(l));
    return next_++;
}
void Trace::removeListener(int id) {
    std::erase_if(listeners_, [id](auto& p) { return p.first == id; });
}
bool Trace::openFile(const std::string& path) {
    if (file_) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "w");
    return file_ != nullptr;
}

}  // namespace engine

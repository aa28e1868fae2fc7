// Small pieces of the core: maths, bindings, trace, input, settings, platform.
#include <cmath>
#include <glm/gtx/euler_angles.hpp>

#include "engine/core/binding.hpp"
#include "engine/core/input.hpp"
#include "engine/core/log.hpp"
#include "engine/core/math.hpp"
#include "engine/core/object.hpp"
#include "engine/core/platform.hpp"
#include "engine/core/reflect.hpp"
#include "engine/core/settings.hpp"
#include "engine/core/trace.hpp"
#include "engine/core/world.hpp"

namespace engine {

// ---------------------------------------------------------------- maths

Quat quatFromEuler(const Vec3& d) {
    Quat qx = glm::angleAxis(glm::radians(d.x), Vec3(1, 0, 0));
    Quat qy = glm::angleAxis(glm::radians(d.y), Vec3(0, 1, 0));
    Quat qz = glm::angleAxis(glm::radians(d.z), Vec3(0, 0, 1));
    return glm::normalize(qy * qx * qz);
}

Vec3 eulerFromQuat(const Quat& q) {
    // Inverse of R = Ry * Rx * Rz (YXZ order).
    glm::mat3 m = glm::mat3_cast(q);
    float x, y, z;
    // glm indexes the column first, so m[2][1] is row 1 of column 2, which holds -sin(x) for this
    // order.
    float sx = -m[2][1];
    // Rounding can push the value slightly past 1, and asin would then return NaN.
    sx = glm::clamp(sx, -1.f, 1.f);
    x = std::asin(sx);
    if (std::abs(sx) < 0.9999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Near x = 90 or -90 degrees cos(x) vanishes and y and z turn about the same axis, so y
        // takes the whole turn and z is 0.
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0;
    }
    auto wrap = [](float r) {
        float deg = glm::degrees(r);
        deg = std::fmod(deg, 360.f);
        if (deg < 0) deg += 360.f;
        // A tiny negative angle such as -0.0001 has just become 359.9999; it snaps to 0 here
        // instead of showing as a full turn.
        if (deg >= 359.9995f) deg = 0;
        return deg;
    };
    return {wrap(x), wrap(y), wrap(z)};
}

// ---------------------------------------------------------------- bindings

std::string Binding::resolve() {
    // Splits at the first dot: "Door.Open" gives class Door and operation Open. type and info are
    // kept for invoke(); an empty return string means success, other text is the error.
    auto dot = op.find('.');
    if (dot == std::string::npos) return "binding \"" + op + "\" is not Class.Operation";
    type = Registry::get().find(std::string_view(op).substr(0, dot));
    if (!type) return "binding names unknown class \"" + op.substr(0, dot) + "\"";
    info = type->op(std::string_view(op).substr(dot + 1));
    if (!info) return "class " + type->name + " has no operation \"" + op.substr(dot + 1) + "\"";
    if (info->arg != OpArg::Kind::None && info->arg != OpArg::Kind::Int)
        return "operation \"" + op + "\" cannot be bound to a button";
    if (info->arg == OpArg::Kind::Int && !hasArg) return "operation \"" + op + "\" needs an int arg";
    auto* t = target.get();
    if (!t) return "binding \"" + op + "\" has no target";
    if (!t->getComponent(*type)) return "binding target \"" + t->path() + "\" has no " + type->name;
    return {};
}

bool Binding::invoke() const {
    // Target and component are looked up on each call, since either may have gone after resolve();
    // false means nothing was called.
    auto* t = target.get();
    if (!t || !info) return false;
    auto* c = t->getComponent(*type);
    if (!c) return false;
    OpArg a;
    a.kind = info->arg;
    a.i = arg;
    info->call(*c, a);
    return true;
}

bool Binding::matches(std::string_view opName, const int* a) const {
    if (op != opName) return false;
    // Null accepts any argument; otherwise the binding needs an equal one of its own, so arg 3
    // matches 3 but not 4.
    if (a && (!hasArg || arg != *a)) return false;
    return true;
}

// ---------------------------------------------------------------- trace

Trace::~Trace() {
    if (file_) std::fclose(file_);
}

void Trace::emit(nlohmann::json ev) {
    nlohmann::json line = nlohmann::json::object();
    // Rounds to four decimals: 1.23456 becomes 12346 / 10000 = 1.2346.
    line["t"] = time_ ? std::round(*time_ * 1e4) / 1e4 : 0.0;
    line["frame"] = frame_ ? *frame_ : 0;
    // Copied last, so an event key named t or frame replaces the stamp.
    for (auto& [k, v] : ev.items()) line[k] = v;
    if (file_) {
        // The replace handler substitutes invalid UTF-8, where the default one would throw.
        auto s = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        std::fputs(s.c_str(), file_);
        std::fputc('\n', file_);
        std::fflush(file_);
    }
    // Iterates over a copy, so a listener may add or remove listeners while being called.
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
    // Mode "w" empties an existing file; on failure file_ is null and emit() still serves the
    // listeners.
    file_ = std::fopen(path.c_str(), "w");
    return file_ != nullptr;
}

// ---------------------------------------------------------------- input

void Input::beginFrame() {
    down_ = 0;
    // Last frame's taps are released before new presses are applied, so a key tapped again now is
    // held for this frame too.
    for (auto k : releaseNext_) held_ &= ~bit(k);
    releaseNext_.clear();
    for (auto k : queuedDown_) {
        down_ |= bit(k);
        held_ |= bit(k);
    }
    // Releases come after presses: a key pressed and released between two frames reports
    // getKeyDown but not getKey.
    for (auto k : queuedUp_) held_ &= ~bit(k);
    releaseNext_ = tapped_;
    tapped_.clear();
    queuedDown_.clear();
    queuedUp_.clear();
    pointers_ = std::move(queuedPointers_);
    queuedPointers_.clear();
    text_ = std::move(queuedText_);
    queuedText_.clear();
    // Several changes in one frame collapse to where they end; a loss and regain both show.
    focusLost_ = focusGained_ = false;
    for (bool f : queuedFocus_) {
        if (f == focused_) continue;
        focused_ = f;
        (f ? focusGained_ : focusLost_) = true;
    }
    queuedFocus_.clear();
}

// ---------------------------------------------------------------- settings

const nlohmann::json* Settings::value(std::string_view key) const {
    // An empty key returns the root; a missing step, or one below a non-object, returns null.
    const nlohmann::json* cur = &root_;
    while (!key.empty()) {
        auto dot = key.find('.');
        std::string part(key.substr(0, dot));
        if (!cur->is_object() || !cur->contains(part)) return nullptr;
        cur = &(*cur)[part];
        key = dot == std::string_view::npos ? std::string_view{} : key.substr(dot + 1);
    }
    return cur;
}
bool Settings::has(std::string_view key) const { return value(key) != nullptr; }
std::string Settings::string(std::string_view key) const {
    auto* v = value(key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}
long long Settings::integer(std::string_view key) const {
    auto* v = value(key);
    // Nothing is converted: a stored 3.5 or "3" reads as 0, just like a missing key.
    return v && v->is_number_integer() ? v->get<long long>() : 0;
}
bool Settings::boolean(std::string_view key) const {
    auto* v = value(key);
    return v && v->is_boolean() ? v->get<bool>() : false;
}
void Settings::set(std::string_view key, nlohmann::json v) {
    nlohmann::json* cur = &root_;
    while (true) {
        auto dot = key.find('.');
        std::string part(key.substr(0, dot));
        if (dot == std::string_view::npos) {
            (*cur)[part] = std::move(v);
            return;
        }
        // operator[] creates missing levels, so setting "a.b" to 5 on an empty root gives {"a":
        // {"b": 5}}; a number or string on the way makes it throw.
        cur = &(*cur)[part];
        key = key.substr(dot + 1);
    }
}

// ---------------------------------------------------------------- platform

void Platform::quit() {
    if (quit_) return;
    // Set before the event goes out, so a listener that calls quit() again adds no second event.
    quit_ = true;
    world_.trace().emit({{"ev", "quit"}});
}

void Platform::openURL(const std::string& url) {
    bool ok = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
    // Spaces and control characters are refused; the unsigned cast keeps bytes from 0x80 up from
    // counting as negative and being refused too.
    for (char c : url)
        if (static_cast<unsigned char>(c) < 0x21) ok = false;
    if (!ok) {
        Log::engine("refused to open a link that is not http or https");
        return;
    }
    world_.trace().emit({{"ev", "url"}, {"url", url}});
    launchUrl(url);
}

}  // namespace engine

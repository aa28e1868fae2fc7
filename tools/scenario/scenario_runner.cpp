/*
 * Runs a JSON script of steps against a live game world, to drive the game and check what it does.
 * Loading turns the text into a list of steps, rejecting unknown verbs and wrongly typed members
 * up front, and starts recording log lines and trace events. Each tick then runs steps in order
 * within one frame until one has to wait, one fails or the script ends. A verb table maps a step's
 * "do" to a handler, which returns an empty string for success or a message that fails the
 * scenario. Expectations share one checker, which sees only the logs and events recorded since the
 * last "mark".
 */
#include "tools/scenario/scenario_runner.hpp"

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "engine/audio/audio_source.hpp"
#include "engine/core/behaviour.hpp"
#include "engine/core/log.hpp"
#include "engine/core/trace.hpp"
#include "engine/physics/follow_camera.hpp"
#include "engine/platform/credential_store.hpp"
#include "engine/platform/pref_store.hpp"
#include "engine/scene_files/field_codec.hpp"
#include "engine/ui/ui_components.hpp"

namespace tools {

using nlohmann::json;
using namespace engine;

namespace {

// The members that can be the subject of an expectation. A new subject needs an entry here, a
// branch in check() and a place in expectationMembers(); without a branch it would be handled as a
// field.
const std::set<std::string> kSubjects = {"scene", "pref",         "field", "object", "timescale", "volume",
                                         "log",   "log_contains", "event", "store",  "sound"};

// Returns the step's subject, or "" when it has none. The set is walked in sorted order, so a step
// with two subjects is judged by the alphabetically first: with both "scene" and "field" it is a
// field expectation.
std::string subjectOf(const json& s) {
    for (auto& k : kSubjects)
        if (s.contains(k)) return k;
    return {};
}

/// A preference as JSON, or nullopt when absent.
std::optional<json> prefValue(const PrefStore& p, const std::string& key) {
    // The stored kind picks the getter, so the JSON keeps the preference's own type and a
    // comparison can tell the string "5" from the number 5. The defaults passed below matter
    // little, as the key is known to exist here.
    auto kind = p.kindOf(key);
    if (!kind) return std::nullopt;
    switch (*kind) {
        case PrefStore::Kind::Int:
            return json(p.getInt(key, 0));
        case PrefStore::Kind::Float:
            return json(p.getFloat(key, 0));
        case PrefStore::Kind::String:
            return json(p.getString(key, ""));
    }
    // The switch returns for the three kinds it lists; a value of another kind counts as absent.
    return std::nullopt;
}

// Compares an expected value with an actual one, loosely where JSON and the game differ in type.
// Numbers match within tol whether whole or not: with tol 0.0001, 0.5 matches 0.50005 but not
// 0.501. Arrays need equal length and are compared element by element with the same rules;
// everything else needs exact equality.
bool jsonEqual(const json& want, const json& got, double tol) {
    if (want.is_number() && got.is_number()) return std::abs(want.get<double>() - got.get<double>()) <= tol;
    // Lets a script write true or false for a flag that the game keeps as a whole number: true
    // matches 1 and false matches 0, while 2 matches neither.
    if (want.is_boolean() && got.is_number_integer()) return int(want.get<bool>()) == got.get<int>();
    if (want.is_array() && got.is_array()) {
        if (want.size() != got.size()) return false;
        for (size_t i = 0; i < want.size(); ++i)
            if (!jsonEqual(want[i], got[i], tol)) return false;
        return true;
    }
    return want == got;
}

// Looks up a key by its lower-case script name. The result means something only when ok comes back
// true; for an unknown name it is just a filler value, so callers must test ok first.
Key keyByName(const std::string& n, bool& ok) {
    static const std::map<std::string, Key> m = {{"back", Key::Back},
                                                 {"escape", Key::Escape},
                                                 {"f", Key::F},
                                                 {"return", Key::Return},
                                                 {"control", Key::Control},
                                                 {"space", Key::Space},
                                                 {"w", Key::W},
                                                 {"a", Key::A},
                                                 {"s", Key::S},
                                                 {"d", Key::D},
                                                 {"up", Key::Up},
                                                 {"down", Key::Down},
                                                 {"left", Key::Left},
                                                 {"right", Key::Right},
                                                 {"n", Key::N},
                                                 {"c", Key::C},
                                                 {"r", Key::R},
                                                 {"tab", Key::Tab},
                                                 {"h", Key::H},
                                                 {"e", Key::E},
                                                 {"backspace", Key::Backspace}};
    auto it = m.find(n);
    ok = it != m.end();
    return ok ? it->second : Key::Back;
}

/// The live instance of a class named in "Class.field" / "Class.Op" (switched-off objects too).
Component* instanceOf(World& w, const std::string& cls, const std::string& instance, std::string& err) {
    // An unknown class gets its own message, so that a misspelt name is not mistaken for an object
    // that is missing from the scene.
    auto* t = Registry::get().find(cls);
    if (!t) {
        err = "unknown class \"" + cls + "\"";
        return nullptr;
    }
    // Two candidates are kept during the visit: the first match on an active object and the first
    // match of any sort. The active one wins, so a switched-off copy visited earlier does not hide
    // the one in play.
    Component* active = nullptr;
    Component* any = nullptr;
    w.visit([&](GameObject& g) {
        // An empty instance name accepts every object; otherwise only objects with exactly that
        // name are looked at.
        if (!instance.empty() && g.name != instance) return;
        if (auto* c = g.getComponent(*t)) {
            if (!any) any = c;
            if (!active && g.activeInHierarchy()) active = c;
        }
    });
    // err is written only on failure, so callers test the returned pointer and not the text.
    if (!active && !any) err = "no live " + cls + (instance.empty() ? "" : " on \"" + instance + "\"");
    return active ? active : any;
}

/// One field named "Class.field": an instance field of the live instance, or a class-wide value.
struct FieldAccess {
    // kind, array and refType are copied from the field's description, so that callers can choose
    // a comparison or conversion without knowing whether the field is class-wide or belongs to an
    // instance.
    FieldKind kind = FieldKind::Int;
    bool array = false;
    const TypeInfo* refType = nullptr;
    // read and write hide the owner of the value: they are bound either to a class-wide field or
    // to one component. write returns "" on success or a message, as the step handlers do.
    std::function<json()> read;
    std::function<std::string(const json&)> write;
    // Takes the index of the reference, for arrays; a single reference is asked for with index 0.
    // Test it for emptiness before calling, since an empty std::function throws.
    std::function<GameObject*(int)> object;  // empty for non-reference fields
};

/// Resolves "Class.field"; class-wide values need no live instance.
std::optional<FieldAccess> accessField(World& w, const std::string& cls, const std::string& member,
                                       const std::string& instance, std::string& err) {
    auto* t = Registry::get().find(cls);
    if (!t) {
        err = "unknown class \"" + cls + "\"";
        return std::nullopt;
    }
    FieldAccess a;
    // Class-wide fields are looked up first, so they win over an instance field of the same name
    // and ignore the instance name given. They also work before any scene holds such a component.
    if (auto* sf = t->staticField(member)) {
        a.kind = sf->kind;
        a.array = sf->array;
        a.refType = sf->refType;
        // Class-wide fields have no owner, hence the null owner passed to the codec here and in
        // the two closures below.
        a.read = [sf] { return readField(*sf, nullptr); };
        a.write = [sf](const json& v) { return writeField(*sf, nullptr, v, nullptr); };
        if (sf->isReference()) a.object = [sf](int i) { return sf->object(nullptr, i); };
        return a;
    }
    auto* c = instanceOf(w, cls, instance, err);
    if (!c) return std::nullopt;
    // The field is looked up on the component's own runtime type, not on the type found by name
    // above, so members of a derived class are reachable too.
    auto* f = c->type().field(member);
    if (!f) {
        err = cls + " has no field \"" + member + "\"";
        return std::nullopt;
    }
    a.kind = f->kind;
    a.array = f->array;
    a.refType = f->refType;
    // The closures keep the raw component pointer. Use the FieldAccess within the step that made
    // it, before the component can be destroyed, and do not store it across frames.
    a.read = [f, c] { return readField(*f, c); };
    a.write = [f, c](const json& v) { return writeField(*f, c, v, nullptr); };
    if (f->isReference()) a.object = [f, c](int i) { return f->object(c, i); };
    return a;
}

// Splits at the first dot only: "Bus.speed" gives "Bus" and "speed", and "A.b.c" gives "A" and
// "b.c". Without a dot the member comes back empty, and the lookup that follows then reports it as
// not found.
std::pair<std::string, std::string> splitDot(const std::string& s) {
    auto d = s.find('.');
    if (d == std::string::npos) return {s, ""};
    return {s.substr(0, d), s.substr(d + 1)};
}

/// A step's string member, or "" when it is absent or not a string.
std::string strMember(const json& s, const char* k) {
    return s.contains(k) && s[k].is_string() ? s[k].get<std::string>() : std::string();
}

// Converts a colour to four whole numbers from 0 to 255, in the order red, green, blue, alpha.
json colorBytes(const Color& c) {
    // Clamping comes first, so a channel of 1.2 gives 255 and not 306. Rounding goes to the
    // nearest number, halves away from zero: 0.5 * 255 = 127.5 becomes 128.
    auto b = [](float v) { return int(std::lround(std::clamp(v, 0.f, 1.f) * 255)); };
    return json::array({b(c.r), b(c.g), b(c.b), b(c.a)});
}

}  // namespace

namespace {

/// What a member of a step must hold, for the members whose type is fixed; "" when `v` fits.
std::string memberTypeError(std::string_view member, const json& v) {
    // Only members with one fixed type belong here. "arg", "equals", "at" and the like accept
    // several types, so they are left out and checked by the handler that reads them.
    static const std::map<std::string_view, json::value_t> kinds = {
        {"active", json::value_t::boolean},
        {"visible", json::value_t::boolean},
        {"enabled", json::value_t::boolean},
        {"absent", json::value_t::boolean},
        {"hold", json::value_t::boolean},
        {"bool", json::value_t::boolean},
        {"scene", json::value_t::string},
        {"pref", json::value_t::string},
        {"field", json::value_t::string},
        {"object", json::value_t::string},
        {"log", json::value_t::string},
        {"log_contains", json::value_t::string},
        {"event", json::value_t::string},
        {"instance", json::value_t::string},
        {"channel", json::value_t::string},
        {"op", json::value_t::string},
        {"key", json::value_t::string},
        {"state", json::value_t::string},
        {"file", json::value_t::string},
        {"name", json::value_t::string},
        {"value", json::value_t::string},
        {"phase", json::value_t::string},
        {"until", json::value_t::string},
        {"string", json::value_t::string},
        {"text", json::value_t::string},
        {"timescale", json::value_t::number_float},
        {"volume", json::value_t::number_float},
        {"fill", json::value_t::number_float},
        {"tol", json::value_t::number_float},
        {"timeout", json::value_t::number_float},
        {"seconds", json::value_t::number_float},
        {"x", json::value_t::number_float},
        {"y", json::value_t::number_float},
        {"float", json::value_t::number_float},
        {"count", json::value_t::number_integer},
        {"index", json::value_t::number_integer},
        {"int", json::value_t::number_integer},
        {"id", json::value_t::number_integer},
        {"distance", json::value_t::number_float},
        {"height", json::value_t::number_float},
        {"view", json::value_t::number_integer},
    };
    auto it = kinds.find(member);
    // A member that is not in the table passes; its handler has to cope with whatever type it
    // holds.
    if (it == kinds.end()) return {};
    switch (it->second) {
        case json::value_t::boolean:
            return v.is_boolean() ? "" : "must be true or false";
        case json::value_t::string:
            return v.is_string() ? "" : "must be a string";
        case json::value_t::number_float:
            // Accepts whole numbers as well, so a script may write a timeout as 5 or 5.0.
            return v.is_number() ? "" : "must be a number";
        default:
            // The default case serves the whole-number members. The test is on the JSON type, not
            // the value, so 2 fits and 2.0 does not.
            return v.is_number_integer() ? "" : "must be a whole number";
    }
}

}  // namespace

// What one handler call works with. It is built afresh for each call and holds references only, so
// a handler must not keep it; anything that has to last until the next frame belongs in the
// runner.
struct ScenarioRunner::Step {
    ScenarioRunner& runner;
    World& w;
    const json& s;
    double elapsed;  // unscaled seconds since the step began
    // Starts out true on each tick, so a handler that waits must set it to false every time it is
    // called and is still not finished.
    bool& done;      // a handler sets it false to hold the script until a later frame
    std::string str(const char* k) const { return strMember(s, k); }
};

// One row of the verb table. Loading uses the members and the expectation flag to check a step,
// and runStep uses run to carry it out.
struct ScenarioRunner::Verb {
    const char* name;
    /// The members a step of this verb reads besides "do" (any step may also carry a "comment").
    std::vector<const char*> members;
    /// Takes an expectation: one subject (scene, pref, field, ...) with its members.
    bool expectation;
    // Returns "" for success or the reason for failure. It is a plain function pointer, so the
    // lambdas in the table cannot capture anything and must reach all state through the Step.
    std::string (*run)(Step&);
};

// The sink and the listener both hold this runner's address, so they must be removed before it
// goes away, or the next log line or trace event would write into a destroyed object.
ScenarioRunner::~ScenarioRunner() {
    if (attached_) {
        Log::removeSink(logSink_);
        world_.trace().removeListener(traceListener_);
    }
}

void ScenarioRunner::attach() {
    // Each load calls this, so the guard keeps a second script from registering twice and
    // recording every line and event double.
    if (attached_) return;
    attached_ = true;
    logSink_ = Log::addSink([this](std::string_view l) { logs_.emplace_back(l); });
    traceListener_ = world_.trace().addListener([this](const json& e) { events_.push_back(e); });
}

// Sends progress to the out callback when one is set, else to standard output. The flush makes
// each line show at once, even through a pipe or when the process ends abruptly later.
void ScenarioRunner::print(const std::string& line) {
    if (out)
        out(line);
    else
        std::printf("%s\n", line.c_str()), std::fflush(stdout);
}

// Returns "" on success. Errors from the text get the path in front, so that a run over several
// scripts shows which one is at fault.
std::string ScenarioRunner::load(const std::string& path) {
    std::ifstream f(path);
    if (!f) return "cannot read scenario " + path;
    std::stringstream ss;
    ss << f.rdbuf();
    auto e = loadText(ss.str());
    return e.empty() ? e : "scenario " + path + ": " + e;
}

std::string ScenarioRunner::loadText(const std::string& text) {
    // The last argument turns exceptions off: bad JSON comes back as a discarded value, which the
    // next line turns into a message.
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) return "malformed JSON";
    if (!j.is_object() || !j.contains("steps") || !j["steps"].is_array())
        return "expected {\"steps\": [...]}";
    steps_.clear();
    // Counts from 1, to agree with the step numbers that tick() prints.
    int k = 0;
    for (auto& s : j["steps"]) {
        ++k;
        if (!s.is_object() || !s.contains("do") || !s["do"].is_string())
            return fmt::format("step {}: a step needs \"do\"", k);
        auto verb = s["do"].get<std::string>();
        // Verbs and member types are checked for the whole script before anything runs, so a typo
        // in the last step shows at once and not after minutes of play.
        const Verb* v = findVerb(verb);
        if (!v) return fmt::format("step {}: unknown verb \"{}\"", k, verb);
        for (const char* m : v->members)
            if (s.contains(m))
                if (auto e = memberTypeError(m, s[m]); !e.empty())
                    return fmt::format("step {}: {}: \"{}\" {}, not {}", k, verb, m, e, s[m].dump());
        // An expectation without a subject would otherwise reach check() and fall through to the
        // field branch, which reads a "field" member that is not there.
        if (v->expectation && subjectOf(s).empty())
            return fmt::format(
                "step {}: {} needs one of scene, pref, field, object, timescale, volume, log, "
                "log_contains, event",
                k, verb);
        steps_.push_back(s);
    }
    // Recording starts at load and not at the first tick, so log lines and events from the start
    // of the game are there for the first expectations.
    attach();
    return {};
}

// Call once per frame. Steps that finish at once run back to back in the same frame; for example,
// set_pref, set_field and wait all begin in one tick, and the wait then ends it. After the
// scenario has passed or failed, further calls do nothing and return the same state.
ScenarioRunner::State ScenarioRunner::tick() {
    while (state_ == State::Running) {
        // Tested before a step is fetched, so a script with no steps passes on its first tick.
        if (next_ >= steps_.size()) {
            state_ = State::Passed;
            print(fmt::format("scenario passed: {} steps", steps_.size()));
            break;
        }
        auto& s = steps_[next_];
        // Notes the start only on the step's first tick, so that a waiting step measures from when
        // it began. Time is unscaled, so a wait still ends while the game is paused with a time
        // scale of 0.
        if (!stepStarted_) {
            stepStarted_ = true;
            stepStart_ = world_.time().unscaledTime;
            stepFrame_ = world_.time().frameCount;
        }
        bool done = true;
        auto err = runStep(s, done);
        // A failure leaves next_ on the failing step and ends the run; later steps are not tried,
        // as they would build on a state that was not reached.
        if (!err.empty()) {
            state_ = State::Failed;
            failure_ =
                fmt::format("scenario failed at step {}: {}: {}", next_ + 1, s["do"].get<std::string>(), err);
            print(failure_);
            break;
        }
        // next_ and stepStarted_ stay as they are, so the next tick runs the same step again with
        // a larger elapsed time.
        if (!done) break;  // waits for later frames
        print(fmt::format("step {}: {} ok", next_ + 1, s.dump()));
        ++next_;
        // Makes the next step take its own start time and frame.
        stepStarted_ = false;
        if (s["do"] == "start") break;  // the new scene shows up on the next frame
    }
    return state_;
}

namespace {

/// An expectation's subjects and the members that qualify them.
std::vector<const char*> expectationMembers(std::initializer_list<const char*> more = {}) {
    // The list both documents the verb and selects what loading type-checks. Members that match an
    // event's own data are not in it, as their names depend on the event, so loading lets them
    // pass unchecked.
    std::vector<const char*> m = {"scene",  "pref",     "field", "object",       "timescale", "volume",
                                  "store",  "sound",    "log",   "log_contains", "event",     "equals",
                                  "absent", "instance", "index", "active",       "visible",   "text",
                                  "fill",   "enabled",  "color", "channel",      "count",     "tol"};
    m.insert(m.end(), more);
    return m;
}

// Selects which of a button's binding lists is searched and which pointer calls are then made.
enum class Press { Click, Down, Up };

/// click / press / release: the first usable active button bound to "op" (and "arg" if given).
std::string pressButton(World& w, const json& s, const std::string& op, Press how) {
    int arg = s.value("arg", 0);
    // A null pointer means that the step gave no argument, which is different from an explicit
    // "arg" of 0.
    const int* argp = s.contains("arg") ? &arg : nullptr;
    Button* found = nullptr;
    w.visit([&](GameObject& g) {
        // The visit has no early exit here, so once a button is found the remaining objects are
        // skipped by this test.
        if (found || !g.activeInHierarchy()) return;
        auto* b = g.getComponent<Button>();
        if (!b || !b->usable()) return;
        const auto& list = how == Press::Click ? b->onClick : how == Press::Down ? b->onDown : b->onUp;
        for (auto& bd : list)
            if (bd.matches(op, argp)) found = b;
    });
    // Releasing must still reach a button that was hidden or disabled while held down, or it would
    // stay pressed. This second search therefore drops the usable and active tests and asks for a
    // pressed button bound to the operation in any way.
    if (!found && how == Press::Up) {  // releasing a button that has since been switched off
        w.visit([&](GameObject& g) {
            auto* b = g.getComponent<Button>();
            if (!found && b && b->pressed() && b->bindsTo(op, argp)) found = b;
        });
    }
    if (!found) return "no active button bound to " + op + (argp ? fmt::format(" ({})", arg) : "");
    if (how == Press::Click) {
        // Sends the whole sequence a real click makes, so bindings on press and release run as
        // well as the click itself.
        found->pointerDown();
        found->pointerUp();
        found->click();
    } else if (how == Press::Down) {
        found->pointerDown();
    } else {
        found->pointerUp();
    }
    return {};
}

/// A point given as [x, y, z] in metres.
std::optional<Vec3> pointOf(const json& v) {
    // Returns nullopt unless there are exactly three numbers, so callers can report a bad point
    // without catching exceptions. Whole numbers are accepted too.
    if (!v.is_array() || v.size() != 3) return std::nullopt;
    for (auto& e : v)
        if (!e.is_number()) return std::nullopt;
    return Vec3{v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
}

/// Points the follow camera for a picture: after an object (its own follow camera settings, or
/// `distance` and `height` behind it), or from a fixed eye at a place (`at`: an object's name or
/// [x, y, z]; `from`: the eye, or `offset`: the eye from that place). A fixed view stays put
/// until the next camera step; `"object": "Player"` follows the bus again.
std::string pointCamera(World& w, const json& s) {
    auto* cam = w.findObjectOfType<FollowCamera>(true);
    if (!cam) return "no follow camera in this scene";
    // Tries the object's name first and then its tag, so a script can use either, and a name wins
    // when both exist.
    auto named = [&](const std::string& name) -> GameObject* {
        GameObject* g = w.find(name);
        if (!g) g = w.findWithTag(name);
        return g;
    };
    if (s.contains("object")) {
        if (s.contains("at") || s.contains("from") || s.contains("offset"))
            return "camera takes \"object\" or \"at\", not both";
        GameObject* g = named(s["object"].get<std::string>());
        if (!g) return "no active object \"" + s["object"].get<std::string>() + "\"";
        // Without "view" the camera keeps its present mode. The value is checked before anything
        // is changed, so a refused step leaves the camera as it was.
        const int view = s.value("view", cam->viewMode);
        if (view != 1 && view != 2) return "camera view must be 1 (follow) or 2 (orbit)";
        cam->setTarget(g);
        cam->viewMode = view;
        // These overwrite the camera's own settings and are not put back afterwards, so later
        // follow steps in the same scene keep them unless they give new ones.
        if (s.contains("distance")) cam->distance = s["distance"].get<float>();
        if (s.contains("height")) cam->height = s["height"].get<float>();
        return {};
    }
    if (!s.contains("at")) return "camera needs \"object\" or \"at\"";
    Vec3 at;
    if (s["at"].is_string()) {
        GameObject* g = named(s["at"].get<std::string>());
        if (!g) return "no active object \"" + s["at"].get<std::string>() + "\"";
        // Takes the object's position at this moment; the view does not move along if the object
        // does.
        at = g->transform().position();
    } else if (auto p = pointOf(s["at"])) {
        at = *p;
    } else {
        return "camera \"at\" must be an object's name or [x, y, z], not " + s["at"].dump();
    }
    Vec3 eye;
    // The two are equal when both or neither are given, so this one test demands exactly one of
    // them.
    if (s.contains("from") == s.contains("offset")) return "camera \"at\" needs \"from\" or \"offset\"";
    const char* which = s.contains("from") ? "from" : "offset";
    auto p = pointOf(s[which]);
    if (!p) return std::string("camera \"") + which + "\" must be [x, y, z], not " + s[which].dump();
    // "from" is the eye itself, while "offset" is added to the place: at [10, 0, 5] with offset
    // [0, 3, -8] puts the eye at [10, 3, -3].
    eye = s.contains("from") ? *p : at + *p;
    // Looking at a point needs a direction, and there is none when the eye is less than a
    // millimetre from the target.
    if (glm::length(at - eye) < 1e-3f) return "camera eye and target are the same point";
    // The target has to go first, or the camera would go on following it and leave the place set
    // here.
    cam->clearTarget();
    cam->transform().setPosition(eye);
    cam->transform().lookAt(at);
    return {};
}

/// set_pref: one preference, as an int, a float or a string.
std::string setPref(World& w, const json& s) {
    auto* p = w.services.prefs;
    if (!p) return "no preference store";
    auto key = strMember(s, "key");
    if (key.empty()) return "set_pref needs \"key\"";
    // The first of int, float and string that is present decides the stored type; the others are
    // ignored.
    if (s.contains("int") && s["int"].is_number_integer())
        p->setInt(key, s["int"].get<int32_t>());
    else if (s.contains("float") && s["float"].is_number())
        p->setFloat(key, s["float"].get<float>());
    else if (s.contains("string") && s["string"].is_string())
        p->setString(key, s["string"].get<std::string>());
    else
        return "set_pref needs int, float or string";
    return {};
}

/// set_credential: one value in the credential store.
std::string setCredential(World& w, const json& s) {
    auto* c = w.services.credentials;
    if (!c) return "no credential store";
    // Without a Secret Service the store keeps the value for this run only, as the game would.
    if (!c->set(strMember(s, "name"), strMember(s, "value")) &&
        c->get(strMember(s, "name")) != std::optional<std::string>(strMember(s, "value")))
        return "credential store refused the write";
    return {};
}

/// set_field: an instance field or a class-wide value, written as the scene files would.
std::string setField(World& w, const json& s) {
    auto [cls, member] = splitDot(strMember(s, "field"));
    std::string err;
    auto f = accessField(w, cls, member, strMember(s, "instance"), err);
    if (!f) return err;
    for (auto k : {"int", "float", "bool", "string"})
        if (s.contains(k)) {
            json v = s[k];
            // JSON keeps numbers as doubles. Passing a float field's value through float first
            // gives the writer exactly what the field can hold; 0.1, for instance, becomes the
            // nearest float.
            if (std::string(k) == "float" && f->kind == FieldKind::Float) v = s[k].get<float>();
            return f->write(v);
        }
    return "set_field needs int, float, bool or string";
}

/// call: one reflected operation of a live instance, with its argument if given.
std::string callOp(World& w, const json& s) {
    auto [cls, member] = splitDot(strMember(s, "op"));
    std::string err;
    auto* c = instanceOf(w, cls, strMember(s, "instance"), err);
    if (!c) return err;
    auto* op = c->type().op(member);
    if (!op) return cls + " has no operation \"" + member + "\"";
    OpArg a;
    a.kind = op->arg;
    if (s.contains("arg")) {
        // A whole number fills both the integer and the float slot, so an operation that takes a
        // float can be given 3 as well as 3.0. The kind comes from the operation, not from the
        // script.
        if (s["arg"].is_number_integer()) a.i = s["arg"].get<int>();
        if (s["arg"].is_number()) a.f = s["arg"].get<float>();
        if (s["arg"].is_string()) a.s = s["arg"].get<std::string>();
    }
    op->call(*c, a);
    return {};
}

/// pointer: one touch or mouse event, queued for the next frame.
std::string queuePointer(World& w, const json& s) {
    PointerEvent e;
    auto ph = strMember(s, "phase");
    if (ph == "down")
        e.phase = PointerEvent::Phase::Down;
    else if (ph == "drag")
        e.phase = PointerEvent::Phase::Drag;
    else if (ph == "up")
        e.phase = PointerEvent::Phase::Up;
    else
        return "pointer phase must be down, drag or up";
    // A step without an id speaks for pointer 0. A gesture with several fingers needs a distinct
    // id for each, repeated on its down, drag and up steps.
    e.id = s.value("id", 0);
    e.position = {s.value("x", 0.f), s.value("y", 0.f)};
    w.input().queuePointer(e);
    return {};
}

/// key: a tap, or a press or release when "hold" is given.
std::string queueKey(World& w, const json& s) {
    bool ok;
    auto k = keyByName(strMember(s, "key"), ok);
    if (!ok) return "unknown key \"" + strMember(s, "key") + "\"";
    // Escape is also the back key, as on the desktop and a phone's back button.
    std::vector<Key> keys{k};
    // Both keys are queued the same way, so a held Escape also holds the back key until a step
    // with "hold" false lets both go.
    if (k == Key::Escape) keys.push_back(Key::Back);
    for (Key each : keys) {
        if (!s.contains("hold"))
            w.input().queueKeyTap(each);
        else if (!s["hold"].is_boolean())
            return "key \"hold\" must be true or false";
        else if (s["hold"].get<bool>())
            w.input().queueKeyDown(each);
        else
            w.input().queueKeyUp(each);
    }
    return {};
}

/// app: what a phone's system tells the app; the app's loop acts on it before the next frame.
std::string queueAppEvent(World& w, const json& s) {
    static const std::map<std::string, AppEvent> events = {{"background", AppEvent::Background},
                                                           {"foreground", AppEvent::Foreground},
                                                           {"low_memory", AppEvent::LowMemory},
                                                           {"terminating", AppEvent::Terminating}};
    auto it = events.find(strMember(s, "event"));
    if (it == events.end()) return "app event must be background, foreground, low_memory or terminating";
    w.input().queueAppEvent(it->second);
    return {};
}

/// type: text typed on the keyboard, or into one named input field.
std::string typeText(World& w, const json& s) {
    InputField* field = nullptr;
    // With neither an object nor a field named, the text takes the same path as real typing and
    // depends on what has the focus at that time.
    if (!s.contains("object") && !s.contains("field")) {
        // Typed on the keyboard: the text goes to whichever entry has the typing.
        w.input().queueText(strMember(s, "text"));
        return {};
    }
    if (s.contains("object")) {
        auto* g = w.find(strMember(s, "object"));
        field = g ? g->getComponent<InputField>() : nullptr;
        if (!field) return "no active input field \"" + strMember(s, "object") + "\"";
    } else {
        auto [cls, member] = splitDot(strMember(s, "field"));
        std::string err;
        auto* c = instanceOf(w, cls, strMember(s, "instance"), err);
        if (!c) return err;
        auto* f = c->type().field(member);
        // Only a reference can lead to an input field on another object, so a plain field is
        // refused before its object is asked for.
        if (!f || !f->isReference()) return cls + " has no reference field \"" + member + "\"";
        auto* g = f->object(c, s.value("index", 0));
        field = g ? g->getComponent<InputField>() : nullptr;
        if (!field) return cls + "." + member + " is not an input field";
    }
    // Mirrors what a player can do: a field that is switched off or not interactable takes no
    // text, and the step fails so that the script does not go on with an empty entry.
    if (!field->isActiveAndEnabled() || !field->interactable) return "input field is not active";
    field->focused = true;
    field->type(strMember(s, "text"));
    return {};
}

}  // namespace

// The table is built on first use and stays unchanged for the life of the program, so the pointers
// that findVerb hands out remain valid.
const std::vector<ScenarioRunner::Verb>& ScenarioRunner::verbs() {
    static const std::vector<Verb> table = {
        {"set_pref", {"key", "int", "float", "string"}, false, [](Step& st) { return setPref(st.w, st.s); }},
        {"set_credential", {"name", "value"}, false, [](Step& st) { return setCredential(st.w, st.s); }},
        {"set_field",
         {"field", "instance", "int", "float", "bool", "string"},
         false,
         [](Step& st) { return setField(st.w, st.s); }},
        {"call", {"op", "instance", "arg"}, false, [](Step& st) { return callOp(st.w, st.s); }},
        {"start",
         {"scene"},
         false,
         [](Step& st) -> std::string {
             auto scene = st.str("scene");
             // Before the first frame the scene is loaded on the spot and its error fails the
             // step. Later the load is only requested, and tick() ends after this step so that the
             // following ones do not run against the old scene.
             if (st.w.time().frameCount == 0) return st.w.loadSceneNow(scene);
             st.w.loadScene(scene);
             return {};
         }},
        {"wait",
         {"seconds"},
         false,
         [](Step& st) -> std::string {
             // The small margin absorbs rounding in the clock: a step begun at 0.1 and seen at 0.3
             // has an elapsed time of 0.19999999999999998, which should still count as 0.2
             // seconds.
             st.done = st.elapsed + 1e-9 >= st.s.value("seconds", 0.0);
             return {};
         }},
        {"wait_until", expectationMembers({"timeout"}), true,
         [](Step& st) -> std::string {
             // The condition is tested before the timeout, so one that comes true on the very last
             // frame still passes. On a timeout the checker's latest message is added, to show how
             // things stood.
             auto e = st.runner.check(st.s);
             if (e.empty()) return {};
             double timeout = st.s.value("timeout", 10.0);
             if (st.elapsed >= timeout) return fmt::format("not true after {} s: {}", timeout, e);
             st.done = false;
             return {};
         }},
        {"expect", expectationMembers(), true, [](Step& st) { return st.runner.check(st.s); }},
        {"mark",
         {},
         false,
         [](Step& st) -> std::string {
             // Empties both records, so later log and event expectations count only what happens
             // from here on, and what satisfied an earlier step cannot satisfy a new one.
             st.runner.logs_.clear();
             st.runner.events_.clear();
             return {};
         }},
        {"click",
         {"op", "arg"},
         false,
         [](Step& st) { return pressButton(st.w, st.s, st.str("op"), Press::Click); }},
        {"press",
         {"op", "arg"},
         false,
         [](Step& st) { return pressButton(st.w, st.s, st.str("op"), Press::Down); }},
        {"release",
         {"op", "arg"},
         false,
         [](Step& st) { return pressButton(st.w, st.s, st.str("op"), Press::Up); }},
        {"pointer", {"phase", "id", "x", "y"}, false, [](Step& st) { return queuePointer(st.w, st.s); }},
        {"key", {"key", "hold"}, false, [](Step& st) { return queueKey(st.w, st.s); }},
        {"focus",
         {"state"},
         false,
         [](Step& st) -> std::string {
             const auto state = st.str("state");
             // Checked here because loading only makes sure that the member is a string.
             if (state != "lost" && state != "gained") return "focus state must be lost or gained";
             st.w.input().queueFocus(state == "gained");
             return {};
         }},
        {"app", {"event"}, false, [](Step& st) { return queueAppEvent(st.w, st.s); }},
        {"type",
         {"object", "field", "instance", "index", "text"},
         false,
         [](Step& st) { return typeText(st.w, st.s); }},
        {"camera",
         {"object", "at", "from", "offset", "distance", "height", "view"},
         false,
         [](Step& st) { return pointCamera(st.w, st.s); }},
        {"screenshot",
         {"file"},
         false,
         [](Step& st) -> std::string {
             auto& hooks = st.runner.hooks;
             // The hook is set by the host program; without one the step fails instead of passing
             // with no picture.
             if (!hooks.screenshot)
                 return "screenshots need a renderer (run with a window or under xvfb-run)";
             return hooks.screenshot(st.str("file"));
         }},
        {"autopilot",
         {"until", "timeout"},
         false,
         [](Step& st) -> std::string {
             auto& hooks = st.runner.hooks;
             if (!hooks.autopilotStart) return "no autopilot in this build";
             // The handler runs again on every tick while it waits, but the autopilot must be
             // started once. Elapsed time alone is not enough, since the clock may stand still
             // over several frames, so the frame must also be the step's first.
             if (st.elapsed == 0 && st.w.time().frameCount == st.runner.stepFrame_)
                 if (auto e = hooks.autopilotStart(); !e.empty()) return e;
             auto r = hooks.autopilotResult();
             auto until = st.s.value("until", std::string("complete"));
             // An empty result means that the autopilot is still running. Any other text is how it
             // ended, and it must equal "until"; a script can thus also ask for an ending other
             // than "complete".
             if (r.empty()) {
                 if (st.elapsed >= st.s.value("timeout", 300.0)) return "autopilot did not finish in time";
                 st.done = false;
                 return {};
             }
             if (r != until) return "autopilot ended with " + r + ", expected " + until;
             return {};
         }},
    };
    return table;
}

// A linear search, which is enough for a short table used once per step at load and once per step
// run.
const ScenarioRunner::Verb* ScenarioRunner::findVerb(const std::string& name) {
    for (auto& v : verbs())
        if (name == v.name) return &v;
    return nullptr;
}

// Tells an unknown verb (nullopt) from a known one that takes no members, such as "mark" (an empty
// list).
std::optional<std::vector<std::string>> ScenarioRunner::membersOf(const std::string& verb) {
    const Verb* v = findVerb(verb);
    if (!v) return std::nullopt;
    return std::vector<std::string>(v->members.begin(), v->members.end());
}

// Runs one step for tick(). The elapsed time is worked out anew on each call, which is how a
// waiting handler sees time pass.
std::string ScenarioRunner::runStep(const json& s, bool& done) {
    const Verb* verb = findVerb(s["do"].get<std::string>());
    if (!verb) return "unhandled verb";  // load() lets no such step through
    Step step{*this, world_, s, world_.time().unscaledTime - stepStart_, done};
    // The load checked each member's type; a value read deeper (an event's matcher, a field's
    // value) that is not what the step's use needs still fails the step, not the run.
    try {
        return verb->run(step);
    } catch (const json::exception& e) {
        // Only JSON errors are turned into a failed step; any other exception passes on to the
        // caller of tick().
        return std::string("a member holds the wrong type: ") + e.what();
    }
}

namespace {

std::string checkVolume(const World& w, const json& s, double tol) {
    auto* a = w.system<AudioSystem>();
    // "channel": the player's music or effects level; without it, the game's global volume.
    const std::string ch = s.value("channel", "");
    if (!ch.empty() && ch != "music" && ch != "effects") return "volume channel must be music or effects";
    // Without an audio system every level reads as 1, so a run with no sound still passes checks
    // for full volume.
    float got = !a ? 1.f : ch == "music" ? a->musicVolume : ch == "effects" ? a->effectsVolume : a->volume;
    return std::abs(got - s["volume"].get<double>()) <= tol
               ? ""
               : fmt::format("{} volume is {}", ch.empty() ? "global" : ch, got);
}

/// "committed": everything set so far is on disk, the telemetry kept back between saves too.
std::string checkStore(const World& w, const json& s) {
    auto* p = w.services.prefs;
    if (!p) return "no preference store";
    // Compared as JSON, so a value that is not a string is refused here with the same message and
    // no exception.
    if (s["store"] != "committed") return "store must be \"committed\"";
    if (p->unsavedCount() != 0 || p->unsavedTelemetry() != 0)
        return fmt::format("{} values and {} telemetry values are not on disk", p->unsavedCount(),
                           p->unsavedTelemetry());
    return {};
}

/// "off": the sound device is stopped (the app is in the background); "on": it runs.
std::string checkSound(const World& w, const json& s) {
    auto* a = w.system<AudioSystem>();
    if (s["sound"] != "off" && s["sound"] != "on") return "sound must be \"off\" or \"on\"";
    // Without an audio system the sound counts as on.
    const bool off = a && a->suspended();
    return off == (s["sound"] == "off") ? "" : std::string("sound is ") + (off ? "off" : "on");
}

std::string checkPref(const World& w, const json& s, double tol) {
    auto* p = w.services.prefs;
    if (!p) return "no preference store";
    auto key = s["pref"].get<std::string>();
    auto v = prefValue(*p, key);
    // "absent": true passes only when the key is missing, and reports the value found otherwise.
    // With "absent" false or not given, the key must exist.
    if (s.value("absent", false)) return v ? "\"" + key + "\" is " + v->dump() : "";
    if (!v) return "\"" + key + "\" is absent";
    // Without "equals", the key's existence is enough, whatever its value.
    if (s.contains("equals") && !jsonEqual(s["equals"], *v, tol)) return "\"" + key + "\" is " + v->dump();
    return {};
}

/// "log" is a whole line since the mark, "log_contains" a part of one.
std::string checkLog(const std::vector<std::string>& logs, const json& s, const std::string& subject) {
    auto text = s[subject].get<std::string>();
    for (auto& l : logs)
        if (subject == "log" ? l == text : l.find(text) != std::string::npos) return {};
    // Dumping the text as JSON quotes and escapes it, so spaces at the ends and control characters
    // show in the message.
    return "no log line " + json(text).dump() + " since the mark";
}

/// The events since the mark whose every named member matches; "count" asks for that many exactly.
std::string checkEvents(const World& w, const std::vector<json>& events, const json& s, double tol) {
    auto ev = s["event"].get<std::string>();
    // Preference lines are written when the store commits (the end of the frame); a step that
    // counts them right after a click commits now, as the frame's end would.
    if (ev == "pref" && w.services.prefs) w.services.prefs->commit(w.time().unscaledTime);
    int count = 0;
    for (auto& e : events) {
        if (e.value("ev", "") != ev) continue;
        bool all = true;
        for (auto& [k, v] : s.items()) {
            // These members steer the step. All others are matchers: {"event": "pref", "key":
            // "gold"} counts only the pref events whose "key" is "gold", and an event that lacks
            // the member does not match.
            if (k == "do" || k == "event" || k == "count" || k == "timeout" || k == "tol") continue;
            if (!e.contains(k) || !jsonEqual(v, e[k], tol)) all = false;
        }
        if (all) ++count;
    }
    // -1 stands for no count given, where one match or more will do. A count of 0 asks that there
    // be none, and 2 fails on three matches as well as on one.
    int wantCount = s.value("count", -1);
    if (wantCount < 0) return count > 0 ? "" : "no " + ev + " event matching since the mark";
    return count == wantCount
               ? ""
               : fmt::format("{} matching {} events since the mark, expected {}", count, ev, wantCount);
}

std::string checkObject(const World& w, const json& s) {
    auto name = s["object"].get<std::string>();
    // Finds switched-off objects too, or a check that something is hidden could not tell hidden
    // from missing.
    auto* g = w.findIncludingInactive(name);
    if (!g) return "no object \"" + name + "\"";
    // "active" is held against the object's own switch and "visible" against its state in the
    // hierarchy, so a switched-on object under a switched-off parent is active but not visible.
    if (s.contains("active") && s["active"].get<bool>() != g->activeSelf())
        return fmt::format("\"{}\" active is {}", name, g->activeSelf());
    if (s.contains("visible") && s["visible"].get<bool>() != g->activeInHierarchy())
        return fmt::format("\"{}\" visible is {}", name, g->activeInHierarchy());
    return {};
}

/// A field expectation's subject: the field itself and, for a reference, the object it names.
struct FieldSubject {
    FieldAccess f;
    GameObject* obj;   // null when the field is not a reference or references nothing
    std::string name;  // "Class.field", for the messages
    // Returns an error when there is no object, for the checks that cannot do without one. The
    // text, enabled and color checks read the field's own value in that case.
    std::string needObject() const { return obj ? "" : name + " references nothing"; }
};

/// The text of the referenced Text or InputField, or a text field's own value.
std::string checkFieldText(const FieldSubject& fs, const json& want) {
    std::string got;
    if (fs.obj) {
        if (auto* t = fs.obj->getComponent<Text>())
            got = t->text;
        else if (auto* in = fs.obj->getComponent<InputField>())
            got = in->text;
        else
            return fs.obj->path() + " has no text";
    } else {
        auto v = fs.f.read();
        // A reference field that names nothing also ends here, unless its value reads as a string.
        if (!v.is_string()) return fs.name + " is not text";
        got = v.get<std::string>();
    }
    return got == want.get<std::string>() ? "" : "text is " + json(got).dump();
}

/// The referenced component's switch (or the object's first visual one), or a flag field's value.
std::string checkFieldEnabled(const FieldSubject& fs, const json& want) {
    bool got;
    if (fs.f.kind == FieldKind::ComponentRef && fs.obj) {
        // The reference names one component type, so it is that component's switch that counts,
        // not the first visual one on the object.
        got = fs.obj->getComponent(*fs.f.refType)->enabled();
    } else if (fs.obj) {
        Component* first = nullptr;
        // The order decides when an object has several: Image before Button before Text. An object
        // with none of them is judged by its first component.
        for (auto* t : {&typeOf<Image>(), &typeOf<Button>(), &typeOf<Text>()})
            if (!first) first = fs.obj->getComponent(*t);
        if (!first && !fs.obj->components().empty()) first = fs.obj->components().front().get();
        if (!first) return fs.obj->path() + " has no component";
        got = first->enabled();
    } else {
        auto v = fs.f.read();
        if (!v.is_boolean()) return fs.name + " is not a flag";
        got = v.get<bool>();
    }
    return got == want.get<bool>() ? "" : fmt::format("enabled is {}", got);
}

/// The referenced Image's or Text's colour, or a colour field's value, compared as bytes.
std::string checkFieldColor(const FieldSubject& fs, const json& want) {
    json got;
    if (fs.obj) {
        if (auto* img = fs.obj->getComponent<Image>())
            got = colorBytes(img->color);
        else if (auto* t = fs.obj->getComponent<Text>())
            got = colorBytes(t->color);
        else
            return fs.obj->path() + " has no colour";
    } else {
        auto v = fs.f.read();
        if (!v.is_array()) return fs.name + " is not a colour";
        got = colorBytes({v[0], v[1], v[2], v[3]});
    }
    // A tolerance of 1 per channel forgives rounding, so 127 passes where the game has 128. The
    // expectation must list all four channels, as arrays of different length do not match.
    return jsonEqual(want, got, 1.0) ? "" : "colour is " + got.dump();
}

/// A field expectation: each member given (active, visible, text, fill, enabled, color, equals) in turn.
std::string checkField(World& w, const json& s, double tol) {
    auto [cls, member] = splitDot(s["field"].get<std::string>());
    std::string err;
    auto f = accessField(w, cls, member, s.value("instance", ""), err);
    if (!f) return err;
    // Picks one element of an array field, both for the referenced object and for "equals".
    // Without it the first reference is used, while "equals" compares the whole array.
    int index = s.value("index", 0);
    FieldSubject fs{*f, f->object ? f->object(index) : nullptr, cls + "." + member};
    // Returns null for a member that was not given, so each block below runs only when the step
    // asks for it. The checks run in a fixed order and the first mismatch is the one reported;
    // with none given, it is enough that the field can be found.
    auto want = [&](const char* k) -> const json* { return s.contains(k) ? &s[k] : nullptr; };
    if (auto* a = want("active")) {
        if (auto e = fs.needObject(); !e.empty()) return e;
        if (a->get<bool>() != fs.obj->activeSelf())
            return fmt::format("{} active is {}", fs.obj->path(), fs.obj->activeSelf());
    }
    if (auto* a = want("visible")) {
        if (auto e = fs.needObject(); !e.empty()) return e;
        if (a->get<bool>() != fs.obj->activeInHierarchy())
            return fmt::format("{} visible is {}", fs.obj->path(), fs.obj->activeInHierarchy());
    }
    if (auto* a = want("text"))
        if (auto e = checkFieldText(fs, *a); !e.empty()) return e;
    if (auto* a = want("fill")) {
        if (auto e = fs.needObject(); !e.empty()) return e;
        auto* img = fs.obj->getComponent<Image>();
        if (!img) return fs.obj->path() + " has no image";
        if (std::abs(img->fillAmount() - a->get<double>()) > tol)
            return fmt::format("fill is {}", img->fillAmount());
    }
    if (auto* a = want("enabled"))
        if (auto e = checkFieldEnabled(fs, *a); !e.empty()) return e;
    if (auto* a = want("color"))
        if (auto e = checkFieldColor(fs, *a); !e.empty()) return e;
    if (auto* a = want("equals")) {
        auto v = f->read();
        // An index past the end reads as null, so the expectation fails with a plain message:
        // index 3 of a three-element array gives "is null".
        if (f->array && s.contains("index")) v = index < int(v.size()) ? v[size_t(index)] : json(nullptr);
        if (!jsonEqual(*a, v, tol)) return fs.name + " is " + v.dump();
    }
    return {};
}

}  // namespace

// Judges one expectation now, without waiting; "" means that it holds. "wait_until" calls it again
// on each tick, so it must not use up the recorded logs or events.
std::string ScenarioRunner::check(const json& s) const {
    auto& w = world_;
    // The default leaves room for values kept as float: 0.1 stored as a float differs from the
    // JSON number by about 1.5e-9, well within 0.0001.
    double tol = s.value("tol", 1e-4);
    auto subject = subjectOf(s);
    if (subject == "scene") {
        auto got = w.activeScene().name;
        return got == s["scene"] ? "" : "scene is \"" + got + "\"";
    }
    if (subject == "timescale") {
        auto got = w.time().timeScale;
        return std::abs(got - s["timescale"].get<double>()) <= tol ? ""
                                                                   : fmt::format("time scale is {}", got);
    }
    if (subject == "volume") return checkVolume(w, s, tol);
    if (subject == "store") return checkStore(w, s);
    if (subject == "sound") return checkSound(w, s);
    if (subject == "pref") return checkPref(w, s, tol);
    if (subject == "log" || subject == "log_contains") return checkLog(logs_, s, subject);
    if (subject == "event") return checkEvents(w, events_, s, tol);
    if (subject == "object") return checkObject(w, s);
    // The only subject left is a field. Looking one up needs a changeable world, since the same
    // accessor also serves set_field, but the check itself uses just the reading side.
    return checkField(const_cast<World&>(w), s, tol);
}

}  // namespace tools

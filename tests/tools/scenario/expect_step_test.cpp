// An "expect" step passes in silence or fails saying what it found instead: one case per subject
// and per way a field is looked at, with the message a scenario's author reads.
#include <gtest/gtest.h>

#include "engine/core/world.hpp"
#include "engine/ui/ui_components.hpp"
#include "tools/scenario/scenario_runner.hpp"

namespace {

// Holds a world with one object, Title, whose Text has a known string and colour, and runs a
// single expect step against it. expect() wraps the given members into a one-step scenario and
// hands back the load error or the runner's failure, so the table below can compare both kinds in
// one way. The text's font size is left at its default, which is why the table matches only the
// start of that message.
struct Stage {
    engine::World w;
    Stage() {
        auto* title = w.createObject("Title");
        auto* text = title->addComponent<engine::Text>();
        text->text = "Hello";
        // Channels run from 0 to 1 here but from 0 to 255 in a step, so this red is matched by
        // [255, 0, 0, 255].
        text->color = {1, 0, 0, 1};
    }
    /// Runs one expectation; "" or the runner's failure.
    std::string expect(const std::string& members) {
        // The runner is given no preference store, and the "pref" and "store" rows rely on that to
        // fail.
        tools::ScenarioRunner r(w);
        r.out = [](const std::string&) {};
        if (auto e = r.loadText(R"({"steps": [{"do": "expect", )" + members + "}]}"); !e.empty()) return e;
        // tick() comes before frame(), so a step that settles at once is judged on the world as
        // built, with no frame run.
        for (int f = 0; f < 10 && r.tick() == tools::ScenarioRunner::State::Running; ++f) w.frame(1 / 60.f);
        return r.state() == tools::ScenarioRunner::State::Passed ? "" : r.failure();
    }
};

}  // namespace

TEST(ExpectStep, PassesOrSaysWhatItFound) {
    struct Case {
        const char* members;
        const char* says;  // "" for a pass
    } cases[] = {
        {R"("field": "Text.text", "text": "Hello")", ""},
        {R"("field": "Text.text", "text": "Bye")", R"(text is "Hello")"},
        {R"("field": "Text.color", "color": [255, 0, 0, 255])", ""},
        {R"("field": "Text.color", "color": [0, 0, 0, 255])", "colour is [255,0,0,255]"},
        {R"("field": "Text.text", "equals": "Hello")", ""},
        {R"("field": "Text.fontSize", "equals": 999)", "Text.fontSize is "},
        {R"("field": "Text.fontSize", "text": "x")", "Text.fontSize is not text"},
        {R"("field": "Text.fontSize", "color": [0, 0, 0, 0])", "Text.fontSize is not a colour"},
        {R"("field": "Text.text", "enabled": true)", "Text.text is not a flag"},
        {R"("field": "Text.text", "active": true)", "Text.text references nothing"},
        {R"("field": "Text.text", "fill": 1)", "Text.text references nothing"},
        {R"("field": "Text.nothing", "equals": 1)", R"(Text has no field "nothing")"},
        {R"("field": "Nope.x", "equals": 1)", R"(unknown class "Nope")"},
        {R"("object": "Title", "active": true, "visible": true)", ""},
        {R"("object": "Title", "active": false)", R"("Title" active is true)"},
        {R"("object": "Ghost")", R"(no object "Ghost")"},
        {R"("timescale": 0.5)", "time scale is 1"},
        {R"("pref": "k")", "no preference store"},
        {R"("store": "committed")", "no preference store"},
        {R"("volume": 1, "channel": "voice")", "volume channel must be music or effects"},
        {R"("sound": "loud")", R"(sound must be "off" or "on")"},
        {R"("log": "never said")", R"(no log line "never said" since the mark)"},
        {R"("event": "tap")", "no tap event matching since the mark"},
        {R"("event": "tap", "count": 2)", "0 matching tap events since the mark, expected 2"},
    };
    for (const Case& c : cases) {
        // A new world for each row keeps one expectation from touching the next.
        Stage s;
        const std::string e = s.expect(c.members);
        // The empty string needs its own branch: find("") matches at 0 in any text, so a row meant
        // to pass would accept every failure message.
        if (*c.says == 0)
            EXPECT_EQ(e, "") << c.members;
        else
            EXPECT_NE(e.find(c.says), std::string::npos) << c.members << " -> " << e;
    }
}

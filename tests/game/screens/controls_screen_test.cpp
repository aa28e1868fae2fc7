// The Controls screen on the main menu's settings panel, without a window: the rows as shipped,
// a slot waiting for a key and what each answer does, conflicts marked on both rows, the reset,
// the rumble switch, and the bindings as the store keeps them (read with defaults).
#include <gtest/gtest.h>

#include "engine/core/log.hpp"
#include "game/level/ControlBindings.hpp"
#include "game/screens/ControlsScript.hpp"
#include "tests/game/screens/screens_test_support.hpp"

using game::Action;
using game::ControlBindings;

namespace {

// Drives the Controls screen through its click handlers and queued key taps, then compares what
// the slot labels and status line show with what the preference store holds. The constructor opens
// the settings and from there the Controls panel, so a test starts with the panel up and no slot
// waiting. An action's bindings are stored as one string, its slots joined by commas: keys in the
// first two, pad inputs in the last two, nothing where a slot is unbound. The last test leaves the
// screen out and feeds such strings straight to ControlBindings.
struct ControlsWorld : screens_test::MenuWorld {
    ControlsWorld() {
        load("MainMenu");
        frames(2);
        click("SettingsScript.OpenSettings");
        click("ControlsScript.OpenControls");
    }
    // Labels lie in one flat list, action by action, so slot 1 of the action with value 2 is entry
    // 2 * kSlots + 1. An index past the end throws from at() instead of reading a wrong label.
    engine::Text& label(Action a, int slot) {
        auto& s = instance<game::ControlsScript>();
        return *s.slotLabels.at(std::size_t(int(a) * game::kSlots + slot))
                    .get()
                    ->getComponent<engine::Text>();
    }
    std::string status() {
        return instance<game::ControlsScript>().statusText.get()->getComponent<engine::Text>()->text;
    }
    std::string rumble() {
        return instance<game::ControlsScript>().rumbleText.get()->getComponent<engine::Text>()->text;
    }
    // One integer carries both action and slot, by the same formula as label(), so a press and the
    // label read afterwards mean the same slot.
    void press(Action a, int slot) { click("ControlsScript.SlotClicked", int(a) * game::kSlots + slot); }
    // The tap is merely queued here; frames have to run before its effect can be read from a label
    // or the store.
    void tap(engine::Key k) {
        world.input().queueKeyTap(k);
        frames(2);
    }
};

TEST(ControlsScreen, ShowsEveryActionWithItsShippedKeysAndPadInputs) {
    ControlsWorld g;
    EXPECT_TRUE(g.object("ControlsPanel").activeInHierarchy());
    EXPECT_FALSE(g.object("SettingsPanel").activeSelf()) << "the settings step aside while it is open";
    struct Case {
        Action action;
        const char* shown[4];
    } cases[] = {
        {Action::Throttle, {"Up", "W", "Right trigger", "D-pad up"}},
        {Action::SteerLeft, {"Left", "A", "Left stick left", "D-pad left"}},
        {Action::ReverseGear, {"Left Ctrl", "Right Ctrl", "-", "-"}},
        {Action::Confirm, {"Return", "Keypad Enter", "A", "-"}},
        {Action::PauseBack, {"Escape", "AC Back", "Start", "-"}},
        {Action::Back, {"-", "-", "B", "-"}},
    };
    for (const auto& c : cases)
        for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(g.label(c.action, slot).text, c.shown[slot]) << slot;
    EXPECT_EQ(g.status(), "Choose a key or pad input to change it.");
    EXPECT_EQ(g.rumble(), "Rumble: On");
    // The default is a text no binding produces, which tells a key that was never written from one
    // stored with unbound slots.
    EXPECT_EQ(g.prefs->getString("BindingThrottle", "<absent>"), "<absent>")
        << "nothing stored until changed";
}

// What the key pressed while a slot waits does to it.
TEST(ControlsScreen, AWaitingSlotTakesTheNextKeyEscKeepsItBackspaceClearsIt) {
    struct Case {
        const char* what;
        Action action;
        int slot;
        engine::Key pressed;
        const char* shown;   // the slot afterwards
        // The whole action is written, not just the changed slot: putting C (k6) in Screenshot's
        // slot 1 stores "k9,k6,,", with k9 kept in slot 0. The label reads "! C" because C is also
        // Camera's shipped key.
        const char* stored;  // the action's stored bindings; null: none stored
    } cases[] = {
        {"a free key", Action::Screenshot, 1, engine::Key::C, "! C", "k9,k6,,"},
        {"Esc keeps the old one", Action::Nitro, 0, engine::Key::Escape, "N", nullptr},
        {"Backspace clears", Action::Horn, 0, engine::Key::Backspace, "-", ",,b9,"},
        {"Tab is not bindable: still waiting", Action::Camera, 0, engine::Key::Tab, "...", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world for each row, so a key bound in one row cannot cause a conflict mark in the
        // next.
        ControlsWorld g;
        g.press(c.action, c.slot);
        EXPECT_EQ(g.label(c.action, c.slot).text, "...");
        EXPECT_NE(g.status().find("Press a key for this"), std::string::npos) << g.status();
        g.tap(c.pressed);
        EXPECT_EQ(g.label(c.action, c.slot).text, c.shown);
        const std::string key = "Binding" + std::string(game::actionInfo(c.action).name);
        EXPECT_EQ(g.prefs->getString(key, "<absent>"), c.stored ? c.stored : "<absent>");
        EXPECT_TRUE(g.object("ControlsPanel").activeInHierarchy()) << "an answer does not close the screen";
    }
}

TEST(ControlsScreen, AKeyOnTwoActionsIsMarkedOnBothUntilTheResetPutsEveryBindingBack) {
    ControlsWorld g;
    g.press(Action::Nitro, 0);
    g.tap(engine::Key::H);  // the horn's key
    for (Action a : {Action::Nitro, Action::Horn}) {
        EXPECT_EQ(g.label(a, 0).text, "! H");
        EXPECT_NE(g.label(a, 0).color.b, 1.f) << "and in another colour";
    }
    EXPECT_EQ(g.status(), "An input marked ! drives two actions.");
    EXPECT_EQ(g.label(Action::Camera, 0).text, "C");
    // The number of the pressed key goes in, and the shipped keys of the actions it now drives
    // come out: 11 is H, bound to Nitro (shipped as N) and to Horn (shipped as H). Comparing
    // vectors checks their order too.
    auto keys = ControlBindings::of(g.world).keysFor(11);  // H now presses both
    EXPECT_EQ(keys, (std::vector<engine::Key>{engine::Key::N, engine::Key::H}));

    g.click("ControlsScript.ResetClicked");
    EXPECT_EQ(g.label(Action::Nitro, 0).text, "N");
    EXPECT_EQ(g.label(Action::Horn, 0).text, "H");
    EXPECT_EQ(g.label(Action::Horn, 0).color.b, 1.f);
    // The reset writes the shipped bindings out in full, so the entry exists afterwards, unlike on
    // a fresh start where nothing is stored.
    EXPECT_EQ(g.prefs->getString("BindingNitro", ""), "k17,,b2,");
    EXPECT_EQ(g.status(), "Choose a key or pad input to change it.");
}

TEST(ControlsScreen, RumbleSwitchesTheSettingAndEscClosesBackToTheSettings) {
    ControlsWorld g;
    g.click("ControlsScript.RumbleClicked");
    EXPECT_EQ(g.rumble(), "Rumble: Off");
    // The default of -1 is neither switch value, so a 0 here proves that the click stored it.
    EXPECT_EQ(g.prefInt("Rumble", -1), 0);
    g.click("ControlsScript.RumbleClicked");
    EXPECT_EQ(g.prefInt("Rumble", -1), 1);
    // No slot is waiting now, so Esc closes the panel; while one waits, the same key just keeps
    // the old binding and the panel stays open.
    g.tap(engine::Key::Escape);
    EXPECT_FALSE(g.object("ControlsPanel").activeSelf());
    EXPECT_TRUE(g.object("SettingsPanel").activeSelf()) << "Esc goes back one step, not out of the settings";
}

// Stored bindings are read with defaults: a missing action plays as shipped, an unreadable one
// too (with a log line), and a readable one as stored.
TEST(ControlBindings, StoredBindingsAreReadWithDefaultsAndNonsenseIsRefused) {
    struct Case {
        const char* stored;
        // An action is accepted or refused as a whole: "b0,k26,a5+,b11" has three good slots, yet
        // all four come back as shipped.
        const char* read;  // the throttle's slots as text afterwards
        bool logged;
    } cases[] = {
        {"k12,,x0<,h0u", "k12,,x0<,h0u", false},      {"k12,k13,b0", "k82,k26,a5+,b11", true},  // three slots
        {"b0,k26,a5+,b11", "k82,k26,a5+,b11", true},   // a pad input in a key slot
        {"k82,k26,a5*,b11", "k82,k26,a5+,b11", true},  // no such half
        {"k9999999999,,,", "k82,k26,a5+,b11", true},   // out of range
        {"garbage", "k82,k26,a5+,b11", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        testing_support::GameWorld g;
        g.prefs->setString("BindingThrottle", c.stored);
        g.mark();
        ControlBindings b;
        b.load(g.world);
        std::string read;
        // Joins the slots in the stored format, so an accepted string must come back exactly as it
        // was written.
        for (int s = 0; s < game::kSlots; ++s)
            read += (s ? "," : "") + b.bindings(Action::Throttle)[std::size_t(s)].text();
        EXPECT_EQ(read, c.read);
        bool logged = false;
        for (const auto& l : g.logs) logged |= l.find("controls: BindingThrottle holds") != std::string::npos;
        EXPECT_EQ(logged, c.logged);
        EXPECT_EQ(b.bindings(Action::Nitro), game::defaultBindings(Action::Nitro)) << "the others as shipped";
    }
    for (const char* text : {"k4", "b14", "a0-", "j31", "x2>", "h1l", ""}) {
        auto b = game::Binding::parse(text);
        // An assertion, because the next line dereferences the result.
        ASSERT_TRUE(b) << text;
        EXPECT_EQ(b->text(), text);
    }
}

}  // namespace

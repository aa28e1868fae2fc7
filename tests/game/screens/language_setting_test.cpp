// The language choice on the settings panel: the system's language until the player picks one,
// each press the next shipped language, the choice kept under "Language" and read with a default.
#include <gtest/gtest.h>

#include "engine/core/catalogue.hpp"
#include "engine/ui/ui_components.hpp"
#include "game/screens/SettingsScript.hpp"
#include "tests/game/game_test_support.hpp"

using namespace engine;

namespace {

// Runs the settings panel's language choice against the compiled catalogues in GAME_LOCALE, with a
// system language picked by the test. The constructor hands the Languages object to the world's
// services before a scene is loaded, and the tests then compare the language in use, the stored
// code and the label on the panel. A stored preference has to be set between construction and
// load, since loading the menu is what applies it.
struct LanguageWorld : testing_support::GameWorld {
    Languages languages{[](std::string_view code) {
        return Catalogue::readMo(std::string(GAME_LOCALE) + "/" + std::string(code) + "/busline.mo");
    }};
    explicit LanguageWorld(std::string_view system) {
        languages.setSystemDefault(system);
        world.services.languages = &languages;
    }
    std::string shown() {
        auto* t = instance<game::SettingsScript>().languageText.get();
        auto* label = t ? t->getComponent<engine::Text>() : nullptr;
        return label ? label->text : "<no label>";
    }
};

TEST(LanguageSetting, EachPressPicksTheNextLanguageAndTheStoreKeepsIt) {
    LanguageWorld g("ru");
    g.load("MainMenu");
    g.frames(2);
    EXPECT_EQ(g.languages.current().code, "ru") << "the system's language while none is stored";
    EXPECT_EQ(g.prefs->getString("Language", "<absent>"), "<absent>");
    g.click("SettingsScript.OpenSettings");
    EXPECT_EQ(g.shown(), "\u0420\u0443\u0441\u0441\u043a\u0438\u0439");
    // Seven presses starting from "ru" go once round the list, so the last one also checks the
    // wrap back to the start.
    const char* next[] = {"hi", "ar", "en", "es", "pt_BR", "de", "ru"};
    for (const char* code : next) {
        g.click("SettingsScript.LanguageClicked");
        EXPECT_EQ(g.prefs->getString("Language", ""), code);
        EXPECT_EQ(g.languages.current().code, code);
        EXPECT_EQ(g.shown(), std::string(g.languages.current().nativeName));
    }
}

TEST(LanguageSetting, TheStoredChoiceIsReadWithTheSystemsAsItsDefault) {
    struct Case {
        // Null leaves the entry unwritten, which is a different case from storing a code that no
        // language has.
        const char* stored;  // null: absent
        const char* system;
        const char* used;
    } cases[] = {
        {nullptr, "de", "de"}, {"ar", "de", "ar"},       {"en", "hi", "en"},
        {"", "es", "es"},      {"xx", "pt_BR", "pt_BR"},  // nothing this build ships: the system's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(absent)");
        LanguageWorld g(c.system);
        if (c.stored) g.prefs->setString("Language", c.stored);
        g.load("MainMenu");
        g.frames(2);
        EXPECT_EQ(g.languages.current().code, c.used);
        // Falling back does not repair the entry: with "xx" stored, pt_BR is used and "xx" stays
        // in the store.
        if (c.stored) EXPECT_EQ(g.prefs->getString("Language", "?"), c.stored) << "reading writes nothing";
    }
}

}  // namespace

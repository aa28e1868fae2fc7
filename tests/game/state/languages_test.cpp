// The game's translations as shipped: the catalogues msgfmt compiled from content/locale, against
// every text the content shows and the texts the game's code writes. English shows each text
// exactly as written, whatever language was used before.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "engine/core/catalogue.hpp"
#include "engine/core/input.hpp"
#include "engine/scene_files/json_text.hpp"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Members of content objects whose string the UI shows, as fields ("text") or as a prefab's
// overrides ("Text.text").
const std::set<std::string> kShownMembers = {"text", "placeholder", "valetHint", "parkedHint"};

bool shown(const std::string& key) { return kShownMembers.count(key.substr(key.rfind('.') + 1)) > 0; }

void collect(const nlohmann::json& j, std::set<std::string>& out) {
    if (j.is_object()) {
        for (auto& [k, v] : j.items()) {
            if (shown(k) && v.is_string() && !v.get<std::string>().empty()) out.insert(v.get<std::string>());
            collect(v, out);
        }
    } else if (j.is_array()) {
        for (auto& v : j) collect(v, out);
    }
}

std::set<std::string> contentTexts() {
    std::set<std::string> texts;
    for (const char* sub : {"scenes", "prefabs"})
        for (const auto& e : fs::directory_iterator(fs::path(GAME_CONTENT) / sub)) {
            if (e.path().extension() != ".json") continue;
            std::ifstream in(e.path(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            auto j = parseJsonText(text);
            EXPECT_TRUE(j) << j.error();
            if (j) collect(*j, texts);
        }
    return texts;
}

// Texts the game's code and the engine's own screens write, as they are at run time.
const std::vector<std::string> kCodeTexts = {
    "Point: 0",
    "Point: 1200",
    "Point: ",
    "Username: ",
    "You are already login!",
    "On",
    "Off",
    "Near",
    "Medium",
    "Far",
    "30 fps",
    "60 fps",
    "Steering wheel",
    "Buttons",
    "Left",
    "Right",
    "Language",
    "Main menu",
    "This screen could not be loaded.",
    "Test ad",
    "Test video ad",
    "Test banner",
    "Watch to the end for your reward",
    "You can close this ad",
    "Close in 3",
    "Test banner (direct)",
    "Test interstitial (direct)",
    "Test video (direct)",
    "Close",
    "Leaderboards",
    "No scores yet",
    "Account created.",
    "Credited 120 points.",
    "Choose a user name of 1 to 32 characters.",
    // The Controls screen: its messages and the pad inputs' names.
    "Rumble: On",
    "Rumble: Off",
    "Choose a key or pad input to change it.",
    "An input marked ! drives two actions.",
    "Press a key for this (Esc: keep it, Backspace: clear it):",
    "Press a pad button or move a stick or pedal for this (Esc: keep it, Backspace: clear it):",
    "Left stick left",
    "Right stick down",
    "Left trigger",
    "Right trigger",
    "D-pad up",
    "D-pad left",
    "Button 3",
    "Axis 2 +",
    "Axis 2 -",
    "Axis 4",
    "Hat 1 up",
    "Hat 1 right",
    // Key names, for the controls screen and key hints.
    "Space",
    "Return",
    "Escape",
    "Backspace",
    "Tab",
    "Up",
    "Down",
    "Left arrow",
    "Right arrow",
};

Languages shipped() {
    return Languages([](std::string_view code) {
        return Catalogue::readMo(std::string(GAME_LOCALE) + "/" + std::string(code) + "/busline.mo");
    });
}

TEST(Languages, EveryShippedLanguageTranslatesEveryTextShown) {
    const auto texts = contentTexts();
    ASSERT_GT(texts.size(), 100u);
    for (const Language& l : kLanguages) {
        if (l.code == "en") continue;
        SCOPED_TRACE(std::string(l.code));
        auto c = Catalogue::readMo(std::string(GAME_LOCALE) + "/" + std::string(l.code) + "/busline.mo");
        ASSERT_TRUE(c) << c.error();
        std::vector<std::string> missing;
        for (const std::string& t : texts)
            if (!c->covers(t)) missing.push_back(t);
        for (const std::string& t : kCodeTexts)
            if (!c->covers(t)) missing.push_back(t);
        // Key names, for the controls screen and key hints; a letter or "F11" reads the same.
        for (int k = 0; k < int(Key::Count); ++k)
            if (const std::string_view name = keyName(Key(k)); name.size() > 3 && !c->covers(name))
                missing.emplace_back(name);
        std::string list;
        for (const std::string& m : missing) list += "\n  \"" + m + "\"";
        EXPECT_TRUE(missing.empty()) << missing.size() << " untranslated:" << list;
        // Numbers come back in the translation, every one of them.
        std::string scratch;
        for (const char* t :
             {"Seats 26   Top speed 73 km/h\nHandling 1/4", "Point: 9876", "Unlock: Level 1"}) {
            const std::string shown(c->translate(t, scratch));
            EXPECT_NE(shown, t);
            for (const char* n : {"26", "73", "1/4", "9876"})
                if (std::string_view(t).find(n) != std::string_view::npos)
                    EXPECT_NE(shown.find(n), std::string::npos) << shown;
        }
    }
}

TEST(Languages, EnglishShowsEveryTextByteForByte) {
    Languages langs = shipped();
    std::string scratch;
    auto texts = contentTexts();
    texts.insert(kCodeTexts.begin(), kCodeTexts.end());
    // The countdown and the cash as the level writes them.
    for (const char* t : {"2 : 05", "0 : 09", "10 : 00", "1200", " 4500"}) texts.insert(t);
    // English from the start, and again after another language was shown.
    for (const char* via : {"en", "ar"}) {
        ASSERT_TRUE(langs.use(via));
        ASSERT_TRUE(langs.use("en"));
        for (const std::string& t : texts) {
            const std::string_view shown = langs.translate(t, scratch);
            EXPECT_EQ(shown, t);
            EXPECT_EQ(shown.data(), t.data()) << "English is the text itself, not a copy";
        }
    }
}

}  // namespace

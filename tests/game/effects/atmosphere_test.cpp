// Time of day and weather: each level takes its hour and its rain from the level table, and the
// sun, the sky, the lamps, the headlights, the road's grip and the rain's sound follow.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/audio/audio_source.hpp"
#include "engine/physics/physics_system.hpp"
#include "engine/render/render_components.hpp"
#include "game/effects/LevelAtmosphere.hpp"
#include "tests/game/level/level_test_support.hpp"

using testing_support::LevelWorld;

namespace {

nlohmann::json levelTable() {
    std::ifstream in(std::string(GAME_CONTENT) + "/levels/levels.json");
    return nlohmann::json::parse(in);
}

struct Seen {
    std::string time;
    bool rain;
    float sunIntensity, skyBrightness, grip;
    int lightsOn, lights;
    bool rainPlaying;
    std::string ambience;
};

Seen look(int level) {
    LevelWorld l;
    l.prefs->setInt("SelectedMode", 2);
    l.prefs->setInt("CurrentLevel", level);
    l.load("Level" + std::to_string(level));
    l.run(0.2f);
    auto& a = l.instance<game::LevelAtmosphere>();
    Seen s{a.timeOfDay, a.rain, a.sun->intensity, 0, 0, 0, 0, false};
    const auto bg = l.world.findObjectOfType<engine::render::Camera>()->backgroundColor;
    s.skyBrightness = bg.r + bg.g + bg.b;
    s.grip = engine::PhysicsSystem::of(l.world).physics().roadGrip();
    l.world.visit([&](engine::GameObject& go) {
        if (go.tag() != game::LevelAtmosphere::kNightLightTag) return;
        for (auto& c : go.components())
            if (dynamic_cast<engine::render::SpotLight*>(c.get())) {
                ++s.lights;
                s.lightsOn += c->enabled();
            }
    });
    s.rainPlaying = l.object("RainSound").getComponent<engine::AudioSource>()->isPlaying();
    if (auto* a = l.object("Ambience").getComponent<engine::AudioSource>(); a->isPlaying())
        s.ambience = a->clip;
    return s;
}

}  // namespace

TEST(LevelAtmosphere, EachLevelTakesItsHourAndWeatherFromTheTable) {
    const auto table = levelTable()["levels"];
    // One level of each hour; the night one is wet.
    const int levels[] = {1, 11, 30, 44};
    std::vector<Seen> seen;
    for (int n : levels) {
        const auto& row = table[n - 1];
        Seen s = look(n);
        EXPECT_EQ(s.time, row["time"].get<std::string>()) << n;
        EXPECT_EQ(s.rain, row["rain"].get<bool>()) << n;
        // Lamps and headlights burn at dusk and at night only; every level has both.
        EXPECT_GT(s.lights, 16) << n;
        const bool dark = s.time == "dusk" || s.time == "night";
        EXPECT_EQ(s.lightsOn, dark ? s.lights : 0) << n;
        // The wet road holds the tyres less; rain is heard.
        EXPECT_EQ(s.grip < 1.f, s.rain) << n;
        EXPECT_EQ(s.rainPlaying, s.rain) << n;
        // The street sounds of its hour: birds by day, crickets at night.
        EXPECT_EQ(s.ambience, s.time == "night" ? "city_night" : "city_day") << n;
        seen.push_back(s);
    }
    ASSERT_EQ(seen[0].time, "morning");
    ASSERT_EQ(seen[1].time, "noon");
    ASSERT_EQ(seen[2].time, "dusk");
    ASSERT_EQ(seen[3].time, "night");
    // The day's light: noon brightest, then morning, dusk, night; the sky darkens with it.
    EXPECT_GT(seen[1].sunIntensity, seen[0].sunIntensity);
    EXPECT_GT(seen[0].sunIntensity, seen[2].sunIntensity);
    EXPECT_GT(seen[2].sunIntensity, seen[3].sunIntensity);
    EXPECT_GT(seen[2].skyBrightness, seen[3].skyBrightness * 4);
}

TEST(LevelAtmosphere, TheHoursRiseWithTheLevelsAndSomeAreWet) {
    const auto table = levelTable()["levels"];
    ASSERT_EQ(table.size(), 55u);
    const std::vector<std::string> order = {"morning", "noon", "dusk", "night"};
    auto rank = [&](const nlohmann::json& row) {
        return int(std::find(order.begin(), order.end(), row["time"].get<std::string>()) - order.begin());
    };
    int wet = 0, counts[4] = {};
    double firstHalf = 0, secondHalf = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const int r = rank(table[i]);
        ASSERT_LT(r, 4) << "level " << i + 1;
        ++counts[r];
        (i < 27 ? firstHalf : secondHalf) += r;
        wet += table[i]["rain"].get<bool>();
    }
    for (int c : counts) EXPECT_GE(c, 8);
    EXPECT_GT(secondHalf / 28, firstHalf / 27 + 1.0);
    EXPECT_GE(wet, 5);
    EXPECT_EQ(rank(table[0]), 0);
    EXPECT_EQ(rank(table[54]), 3);
}

TEST(LevelAtmosphere, AnUnknownHourIsALoadError) {
    const engine::TypeInfo& t = engine::typeOf<game::LevelAtmosphere>();
    game::LevelAtmosphere a;
    a.timeOfDay = "teatime";
    EXPECT_NE(t.validate(a), "");
    a.timeOfDay = "dusk";
    a.wetGrip = 0;
    EXPECT_NE(t.validate(a), "");
    a.wetGrip = 0.5f;
    EXPECT_EQ(t.validate(a), "");
}

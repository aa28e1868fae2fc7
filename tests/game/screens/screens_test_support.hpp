#pragma once
// Helpers for the menu and garage tests: a game world whose failed scene loads are recorded
// (the level scenes may not exist yet), and small accessors for what a player sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/ui_components.hpp"
#include "tests/game/game_test_support.hpp"

namespace screens_test {

struct MenuWorld : testing_support::GameWorld {
    std::vector<std::string> loadErrors;
    MenuWorld() {
        world.onLoadError = [this](const std::string& m) { loadErrors.push_back(m); };
        ads.setConsent(true);
        ads.initialize();
    }
    /// Whether a load of `scene` was attempted since the last mark: it became active, or it failed.
    bool loadAttempted(const std::string& scene) const {
        if (count("scene", {{"name", scene}}) > 0) return true;
        for (auto& e : loadErrors)
            if (e.find("\"" + scene + "\"") != std::string::npos ||
                e.find("/" + scene + ".json") != std::string::npos)
                return true;
        return false;
    }
    void mark() {
        GameWorld::mark();
        loadErrors.clear();
    }
    std::string text(const std::string& object) {
        return this->object(object).getComponent<engine::Text>()->text;
    }
    bool active(const std::string& object) { return this->object(object).activeSelf(); }
    int prefInt(const std::string& key, int def = 0) { return prefs->getInt(key, def); }
};

}  // namespace screens_test

#pragma once
// A game world with the direct ad network wired in, ticked before every frame as the app does.
#include "engine/ads/ad_network.hpp"
#include "game/ads/AdmobScript.hpp"
#include "tests/game/game_test_support.hpp"

namespace testing_support {

struct AdsWorld {
    explicit AdsWorld(engine::AdNetwork::Mode mode = engine::AdNetwork::Mode::Ready,
                      const char* scene = "Test")
        : net(gw.world, mode) {
        gw.world.services.adNetwork = &net;
        gw.load(scene);
    }
    void run(float seconds, float dt = 1.f / 60) {
        for (int i = 0, n = int(seconds / dt + 0.5f); i < n; ++i) {
            net.tick(dt);
            gw.ads.tick(dt);
            gw.world.frame(dt);
        }
    }
    game::AdmobScript& addController(const std::string& name = "AdmobController") {
        return *gw.world.createObject(name)->addComponent<game::AdmobScript>();
    }
    /// Positions of the banners on screen, oldest first.
    std::vector<int> banners() const {
        std::vector<int> out;
        for (auto* b : net.visibleBanners()) out.push_back(int(b->position()));
        return out;
    }
    int adCalls(const std::string& call) const {
        return gw.count("ad", {{"call", call}, {"network", "direct"}});
    }

    GameWorld gw;
    engine::AdNetwork net;
};

}  // namespace testing_support

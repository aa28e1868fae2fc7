#pragma once
// The account screen over the real game content, a real HTTP client and the real credential
// store (the Secret Service when the session has one, as under ./dev test), talking to a
// server on loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "engine/platform/credential_store.hpp"
#include "engine/platform/http_client.hpp"
#include "game/reward/InformationController.hpp"
#include "tests/game/game_test_support.hpp"
#include "tests/game/reward/capture_server.hpp"

namespace testing_support {

/// Credential items of the tests live under a schema of their own per process: apart from a
/// player's real token, and apart from test programs that CTest runs at the same time.
inline engine::CredentialStore::Options testCredentialOptions() {
    engine::CredentialStore::Options o;
    o.schema = "studio.busline.credentials.tests." + std::to_string(::getpid());
    return o;
}

class RewardWorld {
  public:
    /// `storeDelay`: the keyring answers a store only after that long (its prompt is open).
    explicit RewardWorld(const std::string& baseUrl, std::chrono::milliseconds storeDelay = {})
        : credentials(withDelay(storeDelay)) {
        credentials.erase("myToken");
        g.settings.set("reward.base_url", baseUrl);
        g.world.services.http = &http;
        g.world.services.credentials = &credentials;
    }
    ~RewardWorld() { credentials.erase("myToken"); }

    GameWorld g;
    engine::HttpClient http;
    engine::CredentialStore credentials;
    static engine::CredentialStore::Options withDelay(std::chrono::milliseconds d) {
        auto o = testCredentialOptions();
        o.storeDelay = d;
        return o;
    }

    /// Loads the account screen and runs its first frame (its start asks for the balance).
    game::InformationController& open() {
        g.load("Information");
        g.frames(1);
        return screen();
    }
    game::InformationController& screen() { return g.instance<game::InformationController>(); }

    /// Runs frames, polling the HTTP client as the app does, until `server` has seen at least
    /// `requests` requests and no exchange is left in flight (a reply handler that sends again
    /// keeps it going). Gives up after a few seconds of wall time so a broken client fails
    /// instead of hanging.
    bool settle(const CaptureServer* server, std::size_t requests) {
        for (int i = 0; i < 10000; ++i) {
            http.poll();
            credentials.poll();
            g.frames(1);
            bool seen = !server || server->count() >= requests;
            if (seen && http.pending() == 0 && credentials.pending() == 0) return true;
            ::usleep(1000);
        }
        return false;
    }
    bool settle() { return settle(nullptr, 0); }

    std::string token() { return credentials.get("myToken").value_or(""); }
};

/// A body with every member at its empty value except those given, in the wire order.
inline std::string wireBody(const std::string& username = "", const std::string& password = "",
                            const std::string& wallet = "", const std::string& memo = "", int point = 0,
                            int sepo = 0, int seti = 0, int initPoint = 0) {
    return R"({"username":")" + username + R"(","password":")" + password + R"(","wallet":")" + wallet +
           R"(","memo":")" + memo + R"(","score":0,"point":)" + std::to_string(point) +
           R"(,"lastClaimed":0,"sepo":)" + std::to_string(sepo) + R"(,"seti":)" + std::to_string(seti) +
           R"(,"textInfo":"","initPoint":)" + std::to_string(initPoint) + "}";
}

}  // namespace testing_support

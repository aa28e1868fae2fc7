/*
 * Keeps the account token in the credential store and sends the JSON requests of the game to the
 * reward server. post() does not look the token up itself: callers fetch it with readToken() and
 * pass it in, or pass an empty one for a request without authorization.
 */
#include "game/reward/RewardClient.hpp"

#include "engine/core/settings.hpp"
#include "engine/core/world.hpp"
#include "engine/platform/credential_store.hpp"
#include "engine/platform/http_client.hpp"
#include "engine/platform/pref_store.hpp"

namespace game::reward {

void takeOverPlainToken(engine::World& world) {
    auto* credentials = world.services.credentials;
    auto* prefs = world.services.prefs;
    if (credentials && prefs) engine::takeOverPlainToken(*prefs, *credentials, kTokenName);
}

std::string readToken(engine::World& world) {
    auto* credentials = world.services.credentials;
    if (!credentials) return {};
    // Runs before the lookup so that a token found only under the plain preference key is already
    // moved when get() asks for it.
    takeOverPlainToken(world);
    return credentials->get(kTokenName).value_or(std::string());
}

void storeToken(engine::World& world, std::string_view token, std::function<void()> done) {
    auto* credentials = world.services.credentials;
    if (!credentials) {
        // Without a store the callback runs inside this call, so the caller's next step still
        // happens.
        if (done) done();
        return;
    }
    // The bool answer is ignored: `done` runs whichever way it turns out.
    auto answered = [done = std::move(done)](bool) {
        if (done) done();
    };
    if (token.empty())
        credentials->eraseAsync(kTokenName, answered);
    else
        credentials->setAsync(kTokenName, token, answered);
}

void post(engine::World& world, std::string_view path, const UserModel& body, std::string_view token,
          ReplyHandler onReply) {
    auto* http = world.services.http;
    auto* settings = world.services.settings;
    if (!http || !settings) return;
    engine::HttpHeaders headers{{"Content-Type", "application/json"}};
    if (!token.empty()) headers.emplace_back("Authorization", "JWT " + std::string(token));
    // The parts are joined as they are, so `path` has to bring its own leading slash, as in
    // "/userInfo".
    std::string url = settings->string("reward.base_url") + std::string(path);
    http->request("POST", url, headers, body.toJson(),
                  [onReply = std::move(onReply)](const engine::HttpResult& r) {
                      if (!r.ok) return;
                      auto reply = ServerResponse::read(r.body);
                      if (!reply) return;
                      if (onReply) onReply(*reply);
                  });
}

}  // namespace game::reward

#pragma once
// The game's side of the reward server's wire: the account token in the credential store and the
// six POST requests. Every exchange is asynchronous; a reply reaches its handler on the main
// thread (from the HTTP client's per-frame poll) only when the exchange was answered (completed,
// no transport error, HTTP status 200 to 299) and its body is one JSON object. Everything else is
// dropped without a word: no handler call, no log line.
#include <functional>
#include <string>
#include <string_view>

#include "game/reward/ServerResponse.hpp"
#include "game/reward/UserModel.hpp"
#include "game/state/PrefKeys.hpp"

namespace engine {
class World;
}

namespace game::reward {

/// Name of the account token in the credential store, and of the plain preference key an earlier
/// version kept it under.
inline constexpr std::string_view kTokenName = keys::myToken.name;

/// Moves a non-empty value still found under the plain preference key into the credential store
/// and empties the plain copy (when the credential store already holds a token, that one wins and
/// the plain copy is only emptied). Nothing without a preference store or a credential store. The
/// app calls it once at start, so the plain copy leaves the disk even on a run that never reads
/// the token; readToken calls it before every read.
void takeOverPlainToken(engine::World& world);

/// The account token, "" when signed out, after takeOverPlainToken. No credential store: "".
std::string readToken(engine::World& world);

/// Stores the token the server handed out; "" signs out (the stored token is removed).
/// Without waiting for the keyring (which may be showing its password prompt): the token reads
/// back at once, and `done` runs on a later frame once the keyring has answered (at once, from
/// the next poll, without a credential store).
void storeToken(engine::World& world, std::string_view token, std::function<void()> done = {});

using ReplyHandler = std::function<void(const ServerResponse&)>;

/// POSTs `body` to the reward server's base address + `path` with "Content-Type:
/// application/json" and, when `token` is non-empty, "Authorization: JWT " + token. No other
/// header of the game's own. No HTTP client in the world: nothing is sent.
void post(engine::World& world, std::string_view path, const UserModel& body, std::string_view token,
          ReplyHandler onReply);

}  // namespace game::reward

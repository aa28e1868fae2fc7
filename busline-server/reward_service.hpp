// The six endpoints of the reward protocol, independent of the HTTP library: a request is its
// path, its body text and its "Authorization" value; a reply is an HTTP status, a ServerResponse
// body and a one-line outcome for the request log (which never holds a token or a password).
//
// Statuses: HTTP 200 for every answer the player should see (the game drops replies of 400 and
// above without a word), with `status` "success" or "failed" and a `message`; HTTP 401 for a
// missing, malformed, forged or expired token; HTTP 400 for a body that is not a UserModel.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "account_store.hpp"
#include "password_hasher.hpp"
#include "protocol/reward/proof.hpp"
#include "protocol/reward/records.hpp"
#include "token_signer.hpp"

namespace busline::reward {

// The game credits 30 points per level number and has 55 levels, so one request never carries
// more than this; anything above is not from the game.
inline constexpr std::int32_t kPointsPerLevel = 30;
inline constexpr std::int32_t kLevels = 55;
inline constexpr std::int32_t kMaxPointPerRequest = kPointsPerLevel * kLevels;
// A new account starts with at most this many points carried over from the device.
inline constexpr std::int32_t kMaxInitPoint = 500;
inline constexpr std::size_t kMaxUsernameBytes = 64;
inline constexpr std::size_t kMaxPasswordBytes = 1024;
inline constexpr std::size_t kMaxWalletBytes = 256;
inline constexpr std::size_t kMaxMemoBytes = 256;

struct ServiceConfig {
    ProofConstants proof;
    int proof_window_seconds = 300;
    int token_lifetime_days = 30;
    CreditPolicy credits;
    std::int32_t max_init_point = kMaxInitPoint;
    std::int64_t accounts_per_address_per_hour = 1000000;
    // One (name, address): everyone's own typos and guesses.
    BackoffPolicy signin_per_pair;
    // One name, counted and applied only for devices that never held the account's token.
    BackoffPolicy signin_per_name{20, 1, 300, 3600};
    BackoffPolicy signin_per_address{1000000, 1, 900, 3600};
};

struct Reply {
    int http_status = 200;
    std::string body;     // a ServerResponse as compact JSON
    std::string outcome;  // for the request log
};

class RewardService {
  public:
    using Clock = std::function<std::int64_t()>;  // Unix seconds

    RewardService(AccountStore& store, const TokenSigner& tokens, const PasswordHasher& passwords,
                  ServiceConfig config, Clock clock = {});

    // path: one of the six endpoint paths (others give 404). client: the caller's address, for the
    // per-address limits.
    Reply handle(std::string_view path, std::string_view body, std::string_view authorization,
                 std::string_view client = {});

  private:
    Reply do_register(const UserModel& request, std::string_view client, std::string_view authorization);
    // Notes that the account's token was used from `client` (at most once an hour per pair and
    // instance: the store is written only when the note would change).
    void seen_device(std::int64_t account_id, std::string_view client, std::int64_t now);
    Reply user_info(const Account& account);
    Reply reward_point(const Account& account, const UserModel& request);
    Reply update_wallet(const Account& account, const UserModel& request);
    Reply claim(const Account& account, ClaimMethod method, const UserModel& request);

    AccountStore& store_;
    const TokenSigner& tokens_;
    const PasswordHasher& passwords_;
    ServiceConfig config_;
    Clock clock_;
    std::mutex devices_mutex_;
    std::unordered_map<std::string, std::int64_t> devices_noted_;  // "id address" -> when noted
};

}  // namespace busline::reward

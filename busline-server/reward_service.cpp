/*
 * Turns one reward request (path, body, authorization value, caller address) into a reply that
 * holds an HTTP status, a JSON body and a line for the request log. The path picks an endpoint and
 * the body is parsed; then registration goes its own way, while every other endpoint first has to
 * show a token that matches a stored account. Balances, claims, limits and failure counts live in
 * the account store, and its outcome codes are translated here into player messages. The service's
 * own changing state is a mutex-guarded map that spares repeated device writes.
 */
#include "reward_service.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

#include "account_names.hpp"

namespace busline::reward {

namespace {

// The account fields a reply may show. A default-constructed view has an empty name and zero
// score, and stands for "no account" in refusals.
struct DataView {
    std::string username;
    std::int32_t score = 0;
    std::string wallet, memo;
    std::int64_t last_claimed = 0;
};

// Filled by position, so the order must follow the members of DataView. Swapping wallet and memo
// would still compile, as both are strings.
DataView view_of(const Account& a) { return {a.username, a.score, a.wallet, a.memo, a.last_claimed}; }

// Narrows a 64-bit time to the protocol's 32-bit member without wrapping: -5 becomes 0, and
// anything above 2147483647 stays at 2147483647.
std::int32_t clamp_int32(std::int64_t v) {
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < 0) return 0;
    return static_cast<std::int32_t>(v);
}

// A ServerResponse as the protocol writes it; `data` is the account as a full UserModel whose
// password and request-only members are empty.
std::string response_body(std::string_view status, int status_code, std::string_view message,
                          std::string_view token, const DataView& data) {
    ServerResponse reply;
    reply.status = status;
    reply.statusCode = status_code;
    reply.message = message;
    reply.token = token;
    reply.data.username = data.username;
    reply.data.wallet = data.wallet;
    reply.data.memo = data.memo;
    reply.data.score = data.score;
    reply.data.lastClaimed = clamp_int32(data.last_claimed);
    return reply.toJson();
}

// For answers the player should see: HTTP status and statusCode are 200 even on a refusal, and
// only `status` tells success from failure. Without a token argument the reply's token is empty.
Reply answer(bool success, std::string_view message, const DataView& data, std::string outcome,
             std::string_view token = {}) {
    return {200, response_body(success ? "success" : "failed", 200, message, token, data),
            std::move(outcome)};
}

// Unlike answer(), puts the real HTTP status on the reply and repeats it as statusCode in the
// body, with no token and an empty account.
Reply error_reply(int http_status, std::string_view status, std::string_view message, std::string outcome) {
    return {http_status, response_body(status, http_status, message, {}, {}), std::move(outcome)};
}

// Strips ASCII white space at both ends only; text of nothing but white space becomes empty. The
// result is a copy, so it does not depend on the lifetime of the request.
std::string trim(std::string_view s) {
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// The loop variable must be unsigned: where char is signed, the bytes of non-ASCII UTF-8 text
// would be negative, fall below 0x20 and be refused as control characters.
bool has_control_characters(std::string_view s) {
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

std::int64_t system_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The store, signer and hasher are kept as references, so they must outlive the service.
RewardService::RewardService(AccountStore& store, const TokenSigner& tokens, const PasswordHasher& passwords,
                             ServiceConfig config, Clock clock)
    : store_(store), tokens_(tokens), passwords_(passwords), config_(config), clock_(std::move(clock)) {
    // An empty std::function would throw when called, so the system clock takes its place. Passing
    // a clock lets the caller control expiry, proof windows and throttling.
    if (!clock_) clock_ = system_now;
}

// The order matters: an unknown path is refused before the body is parsed, a malformed body before
// the token is looked at, and the endpoint methods receive only an account whose token has passed
// the key check.
Reply RewardService::handle(std::string_view path, std::string_view body, std::string_view authorization,
                            std::string_view client) {
    enum class Endpoint { Register, UserInfo, RewardPoint, UpdateWallet, ClaimCoin, ClaimPaypal };
    Endpoint endpoint;
    // Paths are compared whole, so "/register/" or a path with a query string gives 404.
    if (path == "/register")
        endpoint = Endpoint::Register;
    else if (path == "/userInfo")
        endpoint = Endpoint::UserInfo;
    else if (path == "/rewardPoint")
        endpoint = Endpoint::RewardPoint;
    else if (path == "/updateWallet")
        endpoint = Endpoint::UpdateWallet;
    else if (path == "/claimCoin")
        endpoint = Endpoint::ClaimCoin;
    else if (path == "/claimPaypal")
        endpoint = Endpoint::ClaimPaypal;
    else
        return error_reply(404, "failed", "No such endpoint.", "unknown endpoint");

    auto read = UserModel::readRequest(body);
    if (const auto* problem = std::get_if<RequestProblem>(&read)) {
        if (problem->kind == RequestProblem::Kind::NotAnObject)
            return error_reply(400, "failed", "The request body must be a JSON object.",
                               "body not a JSON object");
        return error_reply(400, "failed",
                           fmt::format("The member \"{}\" has the wrong type.", problem->member),
                           fmt::format("member {} of wrong type", problem->member));
    }
    // A reference into `read`, which therefore has to stay alive until the endpoint method
    // returns. Registration leaves here because it works without a token; it gets the
    // authorization value only as a hint that the device belongs to the owner.
    const UserModel& request = std::get<UserModel>(read);
    if (endpoint == Endpoint::Register) return do_register(request, client, authorization);

    constexpr std::string_view scheme = "JWT ";
    // substr(0, 4) on a shorter value just yields a shorter string, so an empty header fails the
    // comparison instead of throwing. Once the prefix has matched, cutting it off below is within
    // range, even for "JWT " with nothing after it.
    if (authorization.substr(0, scheme.size()) != scheme) {
        return error_reply(401, "unauthorized", "Sign in first: the account token is missing.", "no token");
    }
    const auto verified = tokens_.verify(authorization.substr(scheme.size()), clock_());
    if (const auto* problem = std::get_if<TokenProblem>(&verified)) {
        const bool expired = *problem == TokenProblem::Expired;
        return error_reply(401, "unauthorized",
                           expired ? "The sign-in has expired; sign up again with the same name and password."
                                   : "The account token is not valid; sign up again.",
                           describe(*problem));
    }
    const TokenClaims& claims = std::get<TokenClaims>(verified);
    // The account is read afresh for each request, so a token whose account is gone stops working
    // at once. The checks after it rely on their order: the optional is tested before it is used,
    // and the sizes before sodium_memcmp, which reads the same number of bytes from both keys.
    const auto account = store_.find_by_id(claims.account_id);
    // The key check: a token names one account for good, whatever became of its id.
    if (!account || account->token_key.size() != claims.account_key.size() ||
        sodium_memcmp(account->token_key.data(), claims.account_key.data(), claims.account_key.size()) != 0) {
        return error_reply(401, "unauthorized", "This account no longer exists.",
                           "token for unknown account");
    }
    // Placed after the key check, so that only a caller with a valid token becomes a known device;
    // do_register later relaxes the per-name limit for such devices.
    seen_device(account->id, client, clock_());
    switch (endpoint) {
        case Endpoint::UserInfo:
            return user_info(*account);
        case Endpoint::RewardPoint:
            return reward_point(*account, request);
        case Endpoint::UpdateWallet:
            return update_wallet(*account, request);
        case Endpoint::ClaimCoin:
            return claim(*account, ClaimMethod::Coin, request);
        case Endpoint::ClaimPaypal:
            return claim(*account, ClaimMethod::Paypal, request);
        case Endpoint::Register:
            break;
    }
    return error_reply(404, "failed", "No such endpoint.", "unknown endpoint");
}

namespace {

// 16 random bytes from libsodium as base64url text. The key is stored with the account and carried
// in its tokens, and handle() compares the two.
std::string new_token_key() {
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    return base64url_encode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

// Minutes are rounded up, so the player is not told to come back too early: 119 gives "119
// seconds", 120 gives "2 minutes" and 121 gives "3 minutes".
std::string wait_text(std::int64_t seconds) {
    if (seconds >= 120) return fmt::format("{} minutes", (seconds + 59) / 60);
    return fmt::format("{} second{}", seconds, seconds == 1 ? "" : "s");
}

// Separate scopes keep the three failure counts apart even when a name and an address happen to be
// the same text.
constexpr std::string_view kNameScope = "signin-name";
constexpr std::string_view kPairScope = "signin-pair";
constexpr std::string_view kAddressScope = "signin-address";

constexpr std::int64_t kDeviceNoteSeconds = 3600;

// Callers without an address all become "(unknown)" and so share one set of per-address limits.
std::string address_of(std::string_view client) {
    return client.empty() ? std::string("(unknown)") : std::string(client);
}

}  // namespace

// A note in memory decides whether the store has to be written. The mutex covers only the map; the
// store call comes after the inner block, so a slow write does not hold up other requests waiting
// for the map.
void RewardService::seen_device(std::int64_t account_id, std::string_view client, std::int64_t now) {
    std::string key = fmt::format("{} {}", account_id, address_of(client));
    {
        std::lock_guard lock(devices_mutex_);
        // operator[] creates a missing entry with 0, which is why 0 means "not noted yet" in the
        // test below.
        auto& noted = devices_noted_[key];
        if (noted != 0 && now - noted < kDeviceNoteSeconds) return;
        // A bounded memory: forgetting only costs a write.
        if (devices_noted_.size() > 100000) {
            // clear() destroys the entry `noted` refers to, so the reference must not be used
            // afterwards; the time is stored through a new look-up instead.
            devices_noted_.clear();
            devices_noted_[key] = now;
        } else {
            noted = now;
        }
    }
    store_.remember_device(account_id, address_of(client), now);
}

// Covers both signing up and signing in again. The steps run from cheap to costly: name and
// password checks, throttling, then password verification for an existing name, or quota, hashing
// and insert for a new one.
Reply RewardService::do_register(const UserModel& request, std::string_view client,
                                 std::string_view authorization) {
    // The normalised name is used from here on for the look-up, the failure counts and the insert.
    // Using request.username in one of them would let different spellings of one name miss each
    // other.
    const auto normal = normalise_username(request.username, kMaxUsernameBytes);
    if (const auto* problem = std::get_if<NameProblem>(&normal)) {
        if (*problem == NameProblem::HiddenCharacter || *problem == NameProblem::NotUtf8) {
            return answer(false,
                          "Choose a user name of visible characters: no control, zero-width or"
                          " direction-changing characters.",
                          {}, "refused: hidden characters in user name");
        }
        return answer(false, fmt::format("Choose a user name of 1 to {} characters.", kMaxUsernameBytes), {},
                      "refused: bad user name");
    }
    const std::string& username = std::get<std::string>(normal);
    if (is_blank(request.password)) {
        return answer(false, "Choose a password that is not blank.", {}, "refused: blank password");
    }
    // size() counts bytes, so 1024 bytes pass and 1025 are refused before the hasher sees them.
    if (request.password.size() > kMaxPasswordBytes) {
        return answer(false, fmt::format("Choose a password of at most {} characters.", kMaxPasswordBytes),
                      {}, "refused: password too long");
    }
    // One reading of the clock serves the whole call, so throttling, failure records and token
    // times agree with each other.
    const std::int64_t now = clock_();
    const auto issue = [&](const Account& a) {
        // Widened before multiplying, so the product is computed in 64 bits: 30 days give 2592000
        // seconds, while a 32-bit product would overflow from 24856 days on.
        const std::int64_t lifetime = std::int64_t{config_.token_lifetime_days} * 86400;
        return tokens_.issue({a.id, a.token_key, now, now + lifetime});
    };
    const std::string address = address_of(client);
    const auto existing = store_.find_by_name(username);

    // The owner's device: one that used a valid token of this account from this address within a
    // token's lifetime, or that still sends one with the sign-in. Guesses by strangers at the name
    // never slow it; its own failures still count per (name, address) and per address.
    bool owner_device = false;
    if (existing) {
        constexpr std::string_view scheme = "JWT ";
        if (authorization.substr(0, scheme.size()) == scheme) {
            // A bad or expired token is no error here: owner_device stays false and the
            // known-device look-up below decides. A token for another account does not help
            // either, since both id and key must match.
            const auto verified = tokens_.verify(authorization.substr(scheme.size()), now);
            if (const auto* claims = std::get_if<TokenClaims>(&verified))
                owner_device =
                    claims->account_id == existing->id && claims->account_key == existing->token_key;
        }
        if (!owner_device) {
            const std::int64_t lifetime = std::int64_t{config_.token_lifetime_days} * 86400;
            owner_device = store_.known_device(existing->id, address, now - lifetime);
        }
    }
    // The newline keeps the two parts distinct: name "ab" with address "c" and name "a" with
    // address "bc" would otherwise give the same key.
    const std::string pair = username + "\n" + address;

    // Every refusal is decided here, before any hashing, so refusals are cheap.
    const std::int64_t pair_wait = store_.blocked_until(kPairScope, pair, now, config_.signin_per_pair);
    const std::int64_t address_wait =
        store_.blocked_until(kAddressScope, address, now, config_.signin_per_address);
    // For the owner's device the name's count is not even asked, so strangers cannot lock the
    // owner out by failing on the name.
    const std::int64_t name_wait =
        owner_device ? 0 : store_.blocked_until(kNameScope, username, now, config_.signin_per_name);
    if (pair_wait > 0 || address_wait > 0 || name_wait > 0) {
        // The three values are points in time, not durations, so the latest one decides. With the
        // pair blocked until now + 30 and the name until now + 200, 200 seconds remain and the
        // player reads "4 minutes".
        const std::int64_t until = std::max({pair_wait, address_wait, name_wait});
        // The log names a single limit, in the order address, pair, name, which need not be the
        // one that lasts longest.
        const char* which = address_wait > 0 ? "address" : pair_wait > 0 ? "name and address" : "name";
        return answer(false,
                      fmt::format("Too many failed sign-ins; try again in {}.", wait_text(until - now)), {},
                      fmt::format("refused: sign-in throttled ({})", which));
    }

    // Existing name: the same player signing in again (for instance after a reinstall) gets a token
    // for the same account; initPoint is not credited a second time.
    const auto sign_in_existing = [&](const Account& existing) {
        // Busy means the password was not checked, so it counts as no failure. Only Match leaves
        // the switch and goes on to issue a token.
        switch (passwords_.verify(existing.password_hash, request.password)) {
            case PasswordHasher::Verdict::Busy:
                return answer(false, "The server is busy; try again in a moment.", {},
                              "refused: password hashing busy");
            case PasswordHasher::Verdict::NoMatch:
                // A wrong password counts against the pair and the address for everyone, but
                // against the name only from other devices; otherwise the owner's own typos would
                // add to the limit that applies to strangers.
                store_.record_failure(kPairScope, pair, now, config_.signin_per_pair);
                store_.record_failure(kAddressScope, address, now, config_.signin_per_address);
                if (!owner_device) store_.record_failure(kNameScope, username, now, config_.signin_per_name);
                return answer(false, "That user name is taken, or the password does not match it.", {},
                              fmt::format("refused: name taken or wrong password (account {})", existing.id));
            case PasswordHasher::Verdict::Match:
                break;
        }
        // This device's own failures are forgiven. The name's count is strangers' guesses: it is
        // left to run out (an hour without one), or a right password would reset them for all.
        store_.clear_failures(kPairScope, pair);
        // Written straight to the store, without the hourly note of seen_device(), so the next
        // sign-in from this address can already find it.
        store_.remember_device(existing.id, address, now);
        return answer(true, "Signed in to your existing account.", view_of(existing),
                      fmt::format("signed in again to account {}", existing.id), issue(existing));
    };
    if (existing) return sign_in_existing(*existing);

    // Asked after the existing-name branch has returned, so signing in again does not use up the
    // quota, and before hashing, so an address over its limit costs no hash.
    if (!store_.take_quota("new-accounts", address, config_.accounts_per_address_per_hour, 3600, now)) {
        return answer(false, "Too many new accounts from this network; try again in an hour.", {},
                      "refused: new-account limit for the address");
    }
    const auto hash = passwords_.hash(request.password);
    if (!hash)
        return answer(false, "The server is busy; try again in a moment.", {},
                      "refused: password hashing busy");
    // Limits the score the device reports: with the default maximum of 500, -5 becomes 0, 120
    // stays and 700 becomes 500. std::clamp needs max_init_point to be at least 0.
    const std::int32_t initial = std::clamp(request.initPoint, std::int32_t{0}, config_.max_init_point);
    // Built from the values sent to the store, which saves reading the new row back. The id is
    // known only after the insert and must be set before issue(), because the token carries it.
    Account created;
    created.username = username;
    created.score = initial;
    created.token_key = new_token_key();
    const auto id = store_.create_account(username, *hash, created.token_key, initial, now);
    if (!id) {
        // Someone took the name between our look-up and the insert.
        if (existing) return sign_in_existing(*existing);
        return error_reply(500, "failed", "The server is busy; try again.", "account insert raced");
    }
    created.id = *id;
    store_.remember_device(created.id, address, now);
    return answer(true, "Account created.", view_of(created),
                  fmt::format("created account {} with {} points", *id, initial), issue(created));
}

// No store access of its own: handle() read the account moments ago in the same request.
Reply RewardService::user_info(const Account& account) {
    return answer(true, "", view_of(account), fmt::format("account {}", account.id));
}

// Checks the amount, then the proof, and leaves replay, pacing, daily cap and overflow to the
// store, which sees the current balance.
Reply RewardService::reward_point(const Account& account, const UserModel& request) {
    // Rejects zero, negative amounts and anything above 30 * 55 = 1650. Of the rest, 90 passes the
    // next check as level 3, while 100 leaves a remainder of 10 and is refused.
    if (request.point <= 0 || request.point > kMaxPointPerRequest) {
        return answer(false, fmt::format("{} is not a valid number of points.", request.point),
                      view_of(account),
                      fmt::format("refused: point {} out of range (account {})", request.point, account.id));
    }
    // A completed level pays 30 times its number, and nothing else credits points.
    if (request.point % kPointsPerLevel != 0) {
        return answer(
            false, fmt::format("{} is not a valid number of points.", request.point), view_of(account),
            fmt::format("refused: point {} is no level's reward (account {})", request.point, account.id));
    }
    const std::int64_t now = clock_();
    std::optional<std::int64_t> proof_second;
    // sepo depends on the points and the constants but not on time, so one comparison settles it
    // before the search. With the default window of 300, the loop then tries up to 601 seconds,
    // from now - 300 to now + 300, to allow for a device clock that is off.
    if (proof_sepo(request.point, config_.proof) == request.sepo) {
        // seti_modulus > 2 * window (checked at start), so at most one second in the window matches.
        for (std::int64_t s = now - config_.proof_window_seconds; s <= now + config_.proof_window_seconds;
             ++s) {
            if (proof_seti_for_second(s, config_.proof) == request.seti) {
                // The matched second goes to the store, not the time of arrival. The same proof
                // sent again a minute later still resolves to this second while it is in the
                // window, which lets the store answer Replayed.
                proof_second = s;
                break;
            }
        }
    }
    if (!proof_second) {
        return answer(false,
                      "The request could not be verified; check that the device clock is set correctly.",
                      view_of(account), fmt::format("refused: bad proof (account {})", account.id));
    }
    const CreditResult result = store_.credit(account.id, request.point, *proof_second, now, config_.credits);
    DataView data = view_of(account);
    // `account` was read before the credit, so its score may be out of date; the store's figure
    // replaces it on refusals too.
    data.score = result.score;
    switch (result.outcome) {
        case CreditOutcome::Credited:
            return answer(true, fmt::format("Credited {} points.", request.point), data,
                          fmt::format("credited {} to account {}", request.point, account.id));
        case CreditOutcome::Replayed:
            return answer(false, "These points were already credited.", data,
                          fmt::format("refused: replayed proof (account {})", account.id));
        case CreditOutcome::TooSoon:
            return answer(false, "Points come once per level played; these came too soon after the last.",
                          data, fmt::format("refused: credit too soon (account {})", account.id));
        case CreditOutcome::DailyCapReached:
            return answer(false, "Today's points are all earned; play again tomorrow.", data,
                          fmt::format("refused: daily cap reached (account {})", account.id));
        case CreditOutcome::WouldOverflow:
            return answer(false, "The balance cannot grow any further; claim it first.", data,
                          fmt::format("refused: balance full (account {})", account.id));
        // The account existed when handle() read it but was gone by the time of the credit, so the
        // reply is the same 401 as for an unknown account.
        case CreditOutcome::NoAccount:
            break;
    }
    return error_reply(401, "unauthorized", "This account no longer exists.", "token for unknown account");
}

// Validates the trimmed values and stores the same trimmed values, so what was checked is what is
// saved. An empty memo is accepted, an empty wallet is not.
Reply RewardService::update_wallet(const Account& account, const UserModel& request) {
    const std::string wallet = trim(request.wallet);
    const std::string memo = trim(request.memo);
    if (wallet.empty()) {
        return answer(false, "Enter a payout address first.", view_of(account),
                      fmt::format("refused: empty address (account {})", account.id));
    }
    // White space at the ends is already gone, so a tab or line break found here lies inside the
    // text and is refused.
    if (wallet.size() > kMaxWalletBytes || memo.size() > kMaxMemoBytes || has_control_characters(wallet) ||
        has_control_characters(memo)) {
        return answer(
            false, fmt::format("The address and memo must be at most {} characters each.", kMaxWalletBytes),
            view_of(account), fmt::format("refused: address too long (account {})", account.id));
    }
    if (!store_.set_wallet(account.id, wallet, memo)) {
        return error_reply(401, "unauthorized", "This account no longer exists.",
                           "token for unknown account");
    }
    // The view comes from the account as read before the update, so the saved values are laid over
    // it to show the player the new state.
    DataView data = view_of(account);
    data.wallet = wallet;
    data.memo = memo;
    return answer(true, "Payout address saved.", data, fmt::format("address saved (account {})", account.id));
}

// Both claim endpoints share this method. For PayPal, wallet and memo stay empty and whatever the
// request carries in them is ignored.
Reply RewardService::claim(const Account& account, ClaimMethod method, const UserModel& request) {
    // "/claimCoin" carries the address typed on the screen; "/claimPaypal" pays the stored one.
    std::string wallet, memo;
    if (method == ClaimMethod::Coin) {
        // An empty wallet is not refused here; it goes to the store as it is, and a missing
        // address comes back as NoAddress.
        wallet = trim(request.wallet);
        memo = trim(request.memo);
        if (wallet.size() > kMaxWalletBytes || memo.size() > kMaxMemoBytes ||
            has_control_characters(wallet) || has_control_characters(memo)) {
            return answer(false, "The address and memo are too long.", view_of(account),
                          fmt::format("refused: address too long (account {})", account.id));
        }
    }
    const char* where = method == ClaimMethod::Coin ? "the exchange wallet" : "the PayPal account";
    const char* name = method == ClaimMethod::Coin ? "coin" : "paypal";
    // No amount is passed. The store determines it, and the reply quotes result.claim.amount
    // rather than account.score, which a credit may have changed since handle() read it.
    const ClaimResult result = store_.claim(account.id, method, wallet, memo, clock_());
    DataView data = view_of(account);
    switch (result.outcome) {
        case ClaimOutcome::Recorded:
            // The snapshot still holds the old balance and claim time, so both are replaced with
            // the state after the claim.
            data.score = 0;
            data.last_claimed = result.claim.created_at;
            return answer(true,
                          fmt::format("Claim of {} points recorded; it will be paid to {}.",
                                      result.claim.amount, where),
                          data,
                          fmt::format("{} claim {} of {} recorded (account {})", name, result.claim.id,
                                      result.claim.amount, account.id));
        case ClaimOutcome::NothingToClaim:
            // The snapshot may still show points that another claim has just taken, so the reply
            // states the zero the store found.
            data.score = 0;
            return answer(false, "There are no points to claim.", data,
                          fmt::format("refused {}: zero balance (account {})", name, account.id));
        case ClaimOutcome::NoAddress:
            return answer(false, "Save a payout address before claiming.", data,
                          fmt::format("refused {}: no address (account {})", name, account.id));
        case ClaimOutcome::NoAccount:
            break;
    }
    return error_reply(401, "unauthorized", "This account no longer exists.", "token for unknown account");
}

}  // namespace busline::reward

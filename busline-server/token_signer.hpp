// Account tokens: compact JWS with the fixed header {"alg":"HS256","typ":"JWT"}, a payload of
// {"sub": account id, "key": the account's random token key, "iat", "exp"} (Unix seconds) and an
// HMAC-SHA256 signature from libsodium. The key ties a token to one account for good: an account
// made later can never share it, even if a store handed out the same id again. Tokens issued
// before keys existed have no "key" and match only accounts whose key is empty (those accounts).
// The header is compared byte for byte with the one we issue, so a token can never choose its own
// algorithm; the signature is compared in constant time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace busline::reward {

inline constexpr std::size_t kMinTokenKeyBytes = 32;

struct TokenClaims {
    std::int64_t account_id = 0;
    std::string account_key;  // empty only in tokens from before per-account keys
    std::int64_t issued_at = 0;
    std::int64_t expires_at = 0;
};

enum class TokenProblem { Malformed, BadSignature, Expired };
const char* describe(TokenProblem problem);

class TokenSigner {
  public:
    // key: at least kMinTokenKeyBytes of secret bytes (checked by load_or_create_key).
    explicit TokenSigner(std::vector<unsigned char> key);
    ~TokenSigner();
    TokenSigner(const TokenSigner&) = delete;
    TokenSigner& operator=(const TokenSigner&) = delete;

    std::string issue(const TokenClaims& claims) const;
    // now: Unix seconds. A token whose expires_at is at or before now is Expired.
    std::variant<TokenClaims, TokenProblem> verify(std::string_view token, std::int64_t now) const;

  private:
    std::vector<unsigned char> key_;
};

struct KeyFileResult {
    std::vector<unsigned char> key;  // empty on failure
    std::string error;
    bool created = false;
};

// Reads the signing key; when the file does not exist, creates it (and its folder) with 32 random
// bytes, readable by the owner only. A key shorter than kMinTokenKeyBytes is refused.
KeyFileResult load_or_create_key(const std::filesystem::path& file);

// Base64url without padding, as JWS uses it.
std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace busline::reward

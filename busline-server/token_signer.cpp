/*
 * Signs and checks account tokens with one secret key, and loads that key from a file. issue joins
 * the encoded header, payload and MAC with dots; verify takes them apart and checks the MAC before
 * it decodes the payload. Both run hmac over the text before the second dot, so they must agree on
 * it byte for byte. load_or_create_key supplies the bytes a TokenSigner is built from.
 */
#include "token_signer.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

namespace busline::reward {
namespace {

// verify compares the encoded form of this text, so changing even a space or the field order
// refuses the tokens already issued.
constexpr std::string_view kHeaderJson = R"({"alg":"HS256","typ":"JWT"})";
// A key file larger than this is not a key file we wrote; refuse rather than read it whole.
constexpr std::size_t kMaxKeyFileBytes = 4096;

// The init, update and final calls take a key of any length, which the 32 to 4096 bytes of a key
// file need.
void hmac(const std::vector<unsigned char>& key, std::string_view message,
          unsigned char out[crypto_auth_hmacsha256_BYTES]) {
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, key.data(), key.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size());
    crypto_auth_hmacsha256_final(&state, out);
    // The state is derived from the key, so it is wiped before the stack is reused.
    sodium_memzero(&state, sizeof state);
}

const std::string& encoded_header() {
    static const std::string header = base64url_encode(kHeaderJson);
    return header;
}

}  // namespace

const char* describe(TokenProblem problem) {
    switch (problem) {
        case TokenProblem::Malformed:
            return "malformed token";
        case TokenProblem::BadSignature:
            return "bad token signature";
        case TokenProblem::Expired:
            return "expired token";
    }
    return "bad token";
}

std::string base64url_encode(std::string_view bytes) {
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variant);
    // The buffer length counts the terminating zero, so the string is cut there: a 32-byte MAC
    // takes a 44-byte buffer and ends as 43 characters.
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Given a non-null end pointer, libsodium stops at the first invalid character and still
    // returns 0; the comparison with the end of the text is what refuses trailing characters.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &length, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

TokenSigner::TokenSigner(std::vector<unsigned char> key) : key_(std::move(key)) {}

TokenSigner::~TokenSigner() { sodium_memzero(key_.data(), key_.size()); }

std::string TokenSigner::issue(const TokenClaims& claims) const {
    nlohmann::ordered_json payload = {{"sub", std::to_string(claims.account_id)}};
    // An empty key is left out, and verify leaves account_key empty when the field is absent, so
    // both cases survive the round trip.
    if (!claims.account_key.empty()) payload["key"] = claims.account_key;
    payload["iat"] = claims.issued_at;
    payload["exp"] = claims.expires_at;
    std::string signing_input = encoded_header() + "." + base64url_encode(payload.dump());
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    hmac(key_, signing_input, mac);
    return signing_input + "." +
           base64url_encode(std::string_view(reinterpret_cast<const char*>(mac), sizeof mac));
}

std::variant<TokenClaims, TokenProblem> TokenSigner::verify(std::string_view token, std::int64_t now) const {
    const std::size_t first_dot = token.find('.');
    // npos carries over when there is no first dot, so one test covers both; "a.b" and "a.b.c.d"
    // are Malformed.
    const std::size_t second_dot =
        first_dot == std::string_view::npos ? first_dot : token.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos || token.find('.', second_dot + 1) != std::string_view::npos) {
        return TokenProblem::Malformed;
    }
    // The algorithm is ours, not the token's: anything but our exact header is refused.
    if (token.substr(0, first_dot) != encoded_header()) return TokenProblem::Malformed;

    const auto signature = base64url_decode(token.substr(second_dot + 1));
    // sodium_memcmp below reads 32 bytes whatever the signature's size, so the length must be
    // checked first.
    if (!signature || signature->size() != crypto_auth_hmacsha256_BYTES) return TokenProblem::Malformed;
    unsigned char expected[crypto_auth_hmacsha256_BYTES];
    hmac(key_, token.substr(0, second_dot), expected);
    if (sodium_memcmp(expected, signature->data(), sizeof expected) != 0) {
        return TokenProblem::BadSignature;
    }

    // Signed by us, so the payload is ours; still parse it defensively.
    const auto payload_text = base64url_decode(token.substr(first_dot + 1, second_dot - first_dot - 1));
    if (!payload_text) return TokenProblem::Malformed;
    // With exceptions off, bad JSON gives a discarded value, which is not an object.
    const auto payload = nlohmann::json::parse(*payload_text, nullptr, false);
    if (!payload.is_object()) return TokenProblem::Malformed;
    const auto sub = payload.find("sub");
    const auto iat = payload.find("iat");
    const auto exp = payload.find("exp");
    if (sub == payload.end() || !sub->is_string() || iat == payload.end() || !iat->is_number_integer() ||
        exp == payload.end() || !exp->is_number_integer()) {
        return TokenProblem::Malformed;
    }
    TokenClaims claims;
    try {
        std::size_t used = 0;
        const std::string& id_text = sub->get_ref<const std::string&>();
        // stoll stops at the first non-digit: "12x" gives 12 with used at 2 of 3 and is refused.
        // Empty text or an id out of range throws and lands in the catch.
        claims.account_id = std::stoll(id_text, &used);
        if (used != id_text.size()) return TokenProblem::Malformed;
    } catch (const std::exception&) {
        return TokenProblem::Malformed;
    }
    if (const auto key = payload.find("key"); key != payload.end()) {
        if (!key->is_string()) return TokenProblem::Malformed;
        claims.account_key = key->get<std::string>();
    }
    claims.issued_at = iat->get<std::int64_t>();
    claims.expires_at = exp->get<std::int64_t>();
    // Checked last, so Expired means the signature and fields were good. An exp of 1000 passes at
    // now 999 and fails at 1000.
    if (claims.expires_at <= now) return TokenProblem::Expired;
    return claims;
}

// An existing file is taken as raw bytes, so a trailing newline would be part of the key. Only a
// missing file leads to creation; other open errors are reported and leave the file alone.
KeyFileResult load_or_create_key(const std::filesystem::path& file) {
    KeyFileResult result;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        // O_EXCL makes this fail if another process created the file since the first open, so its
        // key is not overwritten.
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            result.error =
                fmt::format("cannot create token key file {}: {}", file.string(), std::strerror(errno));
            return result;
        }
        std::vector<unsigned char> key(kMinTokenKeyBytes);
        randombytes_buf(key.data(), key.size());
        const bool written =
            ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
        ::close(fd);
        // A partial file left behind would be refused as too short on the next start, so it is
        // removed.
        if (!written) {
            sodium_memzero(key.data(), key.size());
            ::unlink(file.c_str());
            result.error = fmt::format("cannot write token key file {}", file.string());
            return result;
        }
        result.key = std::move(key);
        result.created = true;
        return result;
    }
    if (fd < 0) {
        result.error = fmt::format("cannot read token key file {}: {}", file.string(), std::strerror(errno));
        return result;
    }
    // The extra byte reveals an oversized file: 4096 bytes stop at total 4096, while a longer file
    // reaches 4097 and is refused.
    std::vector<unsigned char> key(kMaxKeyFileBytes + 1);
    std::size_t total = 0;
    while (total < key.size()) {
        const ssize_t n = ::read(fd, key.data() + total, key.size() - total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (total > kMaxKeyFileBytes) {
        sodium_memzero(key.data(), key.size());
        result.error = fmt::format("token key file {} is larger than {} bytes; is it the right file?",
                                   file.string(), kMaxKeyFileBytes);
        return result;
    }
    if (total < kMinTokenKeyBytes) {
        sodium_memzero(key.data(), key.size());
        result.error = fmt::format("token key file {} holds {} bytes; a key needs at least {} random bytes",
                                   file.string(), total, kMinTokenKeyBytes);
        return result;
    }
    // Without this cut the key would carry the buffer's unused zeros and give different
    // signatures.
    key.resize(total);
    result.key = std::move(key);
    return result;
}

}  // namespace busline::reward

// Argon2id password hashes (libsodium crypto_pwhash_str). The encoded hash carries its own
// parameters, so lowering the limits (tests, benchmarks) never breaks verifying older hashes.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace busline::reward {

class PasswordHasher {
  public:
    // opslimit / memlimit (bytes): libsodium's interactive limits by default. At most
    // max_parallel hashes run at once, so a burst of sign-ups cannot take memlimit * threads of RAM
    // nor every core; at most max_waiting callers wait for a turn, the others are turned away at
    // once (Busy) instead of holding a request thread.
    PasswordHasher(unsigned long long opslimit, std::size_t memlimit, int max_parallel,
                   int max_waiting = 1 << 20);
    ~PasswordHasher();

    static unsigned long long interactive_opslimit();
    static std::size_t interactive_memlimit();
    static unsigned long long min_opslimit();
    static std::size_t min_memlimit();

    // nullopt when busy or when libsodium could not allocate the work memory.
    std::optional<std::string> hash(std::string_view password) const;
    enum class Verdict { Match, NoMatch, Busy };
    Verdict verify(const std::string& encoded_hash, std::string_view password) const;

  private:
    struct Gate;
    unsigned long long opslimit_;
    std::size_t memlimit_;
    std::unique_ptr<Gate> gate_;
};

}  // namespace busline::reward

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
    // max_parallel hashes run at once, so a burst of sign-ups cannot take memlimit * threads of RAM.
    PasswordHasher(unsigned long long opslimit, std::size_t memlimit, int max_parallel);
    ~PasswordHasher();

    static unsigned long long interactive_opslimit();
    static std::size_t interactive_memlimit();
    static unsigned long long min_opslimit();
    static std::size_t min_memlimit();

    // nullopt when libsodium could not allocate the work memory.
    std::optional<std::string> hash(std::string_view password) const;
    bool verify(const std::string& encoded_hash, std::string_view password) const;

  private:
    struct Gate;
    unsigned long long opslimit_;
    std::size_t memlimit_;
    std::unique_ptr<Gate> gate_;
};

}  // namespace busline::reward

#pragma once
// Named secrets (the reward account's token) in the platform's protected storage: the desktop's
// Secret Service (GNOME Keyring, KWallet) through libsecret.
//
// Contracts:
//  - With no Secret Service (no session bus, no keyring daemon, or a keyring that fails), secrets
//    are kept in memory for this run only and the log says once that sign-in will not be
//    remembered. A secret is never written to a plain file and never logged.
//  - Secrets are text; a secret holding a NUL byte is refused.
//  - Calls block for one D-Bus round trip (milliseconds); main thread only. The first call also
//    opens the session with the service, so making a store costs nothing until a secret is used.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

class PrefStore;

class CredentialStore {
  public:
    enum class Backend { SecretService, Memory };

    struct Options {
        /// Secret Service schema name; items carry one attribute, "name".
        std::string schema = "studio.busline.credentials";
        /// Behave as if no Secret Service existed (for tests of the memory path).
        bool forceMemory = false;
    };

    CredentialStore();
    explicit CredentialStore(Options options);
    ~CredentialStore();
    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;

    /// The secret stored under `name`, or nullopt when there is none.
    std::optional<std::string> get(std::string_view name);
    /// Stores or replaces the secret. Returns true when it will be remembered across runs; false
    /// when it is held in memory for this run only (or refused).
    bool set(std::string_view name, std::string_view secret);
    /// Removes the secret, if any.
    void erase(std::string_view name);

    /// Where secrets go; asking opens the store like the first get, set or erase does.
    Backend backend();

  private:
    /// Connects to the Secret Service once, on first use (or falls back to memory).
    void open();
    void fallBack(std::string_view why);

    Options options_;
    Backend backend_ = Backend::Memory;
    struct Schema;  // libsecret's schema, kept out of this header
    std::unique_ptr<Schema> schema_;
    std::map<std::string, std::string, std::less<>> memory_;
    bool toldNoService_ = false;
    bool opened_ = false;
};

enum class TokenTakeOver {
    NothingToMove,  ///< the preference store held no non-empty text under the key
    Moved,          ///< moved into the credential store, plain value emptied
    DroppedStale,   ///< the credential store already held a token; the plain copy was emptied
};

/// Moves a token that an earlier version left in the plain preference store under `key` into the
/// credential store under the same name, then overwrites the preference value with the empty text
/// and folds the store's history so the old bytes leave the disk. When the credential store
/// already holds a non-empty token, that one is kept and the plain copy is only emptied. Call once
/// at start, before the token is first read.
TokenTakeOver takeOverPlainToken(PrefStore& prefs, CredentialStore& credentials, std::string_view key);

}  // namespace engine

#pragma once
// Named secrets (the reward account's token) in the platform's protected storage: the desktop's
// Secret Service (GNOME Keyring, KWallet) through libsecret.
//
// Contracts:
//  - With no Secret Service (no session bus, no keyring daemon, or a keyring that fails), secrets
//    are kept in memory for this run only and the log says once that sign-in will not be
//    remembered. A secret is never written to a plain file and never logged.
//  - Secrets are text; a secret holding a NUL byte is refused.
//  - Every call into the Secret Service (opening the session, lookups, stores, the keyring's own
//    prompts such as "choose a password for the new keyring") runs on the store's worker thread,
//    in the order asked, so the frame thread never waits on the keyring for a write: `setAsync`
//    and `eraseAsync` return at once and report through `poll`, which the frame loop calls.
//    `get` answers from what the store already knows (a value read before, or written since);
//    only a name never read waits for its lookup, and `prefetch` asks for it ahead of time.
//    The API is for the main thread only; the first use opens the session, so making a store
//    costs nothing until a secret is used.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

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
        /// Test hook: the worker waits this long before each store into the Secret Service, as
        /// a keyring does while its "choose a password for the new keyring" prompt is open.
        std::chrono::milliseconds storeDelay{0};
    };

    CredentialStore();
    explicit CredentialStore(Options options);
    ~CredentialStore();
    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;

    /// Called on the main thread with whether the secret will be remembered across runs.
    using Done = std::function<void(bool remembered)>;

    /// The secret stored under `name`, or nullopt when there is none.
    std::optional<std::string> get(std::string_view name);
    /// Starts reading `name` on the worker, so a later `get` finds it known.
    void prefetch(std::string_view name);
    /// Stores or replaces the secret and waits for the keyring's answer. Returns true when it
    /// will be remembered across runs; false when it is held in memory for this run only (or
    /// refused).
    bool set(std::string_view name, std::string_view secret);
    /// The same without waiting: `get` sees the new value at once; `done` runs from `poll` once
    /// the keyring has answered (at once from `poll` for a refused secret).
    void setAsync(std::string_view name, std::string_view secret, Done done = {});
    /// Removes the secret, if any, and waits for the keyring.
    void erase(std::string_view name);
    /// The same without waiting; `done` (remembered: the keyring dropped it) runs from `poll`.
    void eraseAsync(std::string_view name, Done done = {});
    /// Runs the callbacks of the calls the keyring has answered. Once per frame.
    void poll();
    /// Calls sent to the keyring and not yet answered.
    int pending() const { return inFlight_; }
    /// Waits until an answer is in for `poll` or `deadline` has passed (headless pacing).
    void waitUntil(std::chrono::steady_clock::time_point deadline);

    /// Where secrets go; asking opens the store like the first get, set or erase does (and
    /// waits for the session to open).
    Backend backend();

  private:
    struct Reply {
        bool ok = false;                   // the service answered without an error
        std::optional<std::string> value;  // a lookup's secret
        std::string error;
    };
    /// Queues `call` for the worker; its reply is handed to `apply` on the main thread. Returns
    /// the call's number.
    long send(std::function<Reply()> call, std::function<void(Reply&)> apply);
    /// Waits for call `id`'s reply and applies it (with every earlier one).
    void waitFor(long id);
    /// Applies the replies that have come back, in order.
    void applyReplies();
    void workerLoop();
    /// Connects to the Secret Service once, on first use, on the worker (or falls back to memory).
    void open();
    void fallBack(std::string_view why);
    bool serviceCall() const { return backend_ == Backend::SecretService; }

    Options options_;
    Backend backend_ = Backend::Memory;
    struct Schema;  // libsecret's schema, kept out of this header
    std::unique_ptr<Schema> schema_;
    /// What the player's secrets are as far as this run knows: read from the keyring, or written
    /// since (the keyring's copy may still be on its way). Without a service, the only copy.
    std::map<std::string, std::optional<std::string>, std::less<>> known_;
    std::map<std::string, long, std::less<>> lookups_;  // names being read, by call number
    bool toldNoService_ = false;
    bool opened_ = false;
    long openCall_ = 0;
    int inFlight_ = 0;

    // The worker and its two queues; everything else is the main thread's.
    struct Job {
        long id;
        std::function<Reply()> call;
        std::function<void(Reply&)> apply;
        Reply reply;
    };
    std::mutex mutex_;
    std::condition_variable wake_, answered_;
    std::deque<Job> jobs_, replies_;
    long nextId_ = 1, appliedUpTo_ = 0;
    bool stopping_ = false;
    std::thread worker_;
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

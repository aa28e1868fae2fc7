/*
 * Produces and checks Argon2id password hashes while limiting how many run at the same time. Both
 * hash and verify first take a slot from the shared Gate through a Hold, which gives it back on
 * every way out. A refused caller does no hashing work and gets nullopt or Busy.
 */
#include "password_hasher.hpp"

#include <sodium.h>

#include <condition_variable>
#include <mutex>

namespace busline::reward {

// A counting gate; std::counting_semaphore needs a compile-time maximum we do not have.
struct PasswordHasher::Gate {
    std::mutex mutex;
    std::condition_variable freed;
    int available;
    int waiting = 0;
    int max_waiting;
    Gate(int n, int queue) : available(n > 0 ? n : 1), max_waiting(queue > 0 ? queue : 0) {}
    // False, at once, when the queue is full.
    bool enter() {
        std::unique_lock lock(mutex);
        // A caller is refused only when no slot is free and the queue is full. With max_waiting 0
        // and one slot taken, waiting 0 >= 0 turns the next caller away.
        if (available == 0 && waiting >= max_waiting) return false;
        ++waiting;
        freed.wait(lock, [&] { return available > 0; });
        --waiting;
        --available;
        return true;
    }
    void leave() {
        {
            std::lock_guard lock(mutex);
            ++available;
        }
        freed.notify_one();
    }
};

namespace {
template <class G>
class Hold {
  public:
    explicit Hold(G& gate) : gate_(gate), entered_(gate_.enter()) {}
    ~Hold() {
        // A refused caller took no slot; giving one back here would raise the limit for good.
        if (entered_) gate_.leave();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    explicit operator bool() const { return entered_; }

  private:
    G& gate_;
    bool entered_;
};
}  // namespace

PasswordHasher::PasswordHasher(unsigned long long opslimit, std::size_t memlimit, int max_parallel,
                               int max_waiting)
    : opslimit_(opslimit), memlimit_(memlimit), gate_(std::make_unique<Gate>(max_parallel, max_waiting)) {}

// Defined where Gate is complete, because unique_ptr needs the full type to delete it.
PasswordHasher::~PasswordHasher() = default;

unsigned long long PasswordHasher::interactive_opslimit() { return crypto_pwhash_OPSLIMIT_INTERACTIVE; }
std::size_t PasswordHasher::interactive_memlimit() { return crypto_pwhash_MEMLIMIT_INTERACTIVE; }
unsigned long long PasswordHasher::min_opslimit() { return crypto_pwhash_OPSLIMIT_MIN; }
std::size_t PasswordHasher::min_memlimit() { return crypto_pwhash_MEMLIMIT_MIN; }

std::optional<std::string> PasswordHasher::hash(std::string_view password) const {
    char out[crypto_pwhash_STRBYTES];
    Hold hold(*gate_);
    if (!hold) return std::nullopt;
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), opslimit_, memlimit_,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return std::nullopt;
    }
    return std::string(out);
}

PasswordHasher::Verdict PasswordHasher::verify(const std::string& encoded_hash,
                                               std::string_view password) const {
    Hold hold(*gate_);
    if (!hold) return Verdict::Busy;
    // The cost settings come from encoded_hash, not from opslimit_ and memlimit_. A malformed hash
    // gives NoMatch.
    return crypto_pwhash_str_verify(encoded_hash.c_str(), password.data(), password.size()) == 0
               ? Verdict::Match
               : Verdict::NoMatch;
}

}  // namespace busline::reward

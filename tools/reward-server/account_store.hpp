// Where accounts, credits and claims are kept. Every operation that changes a balance is one
// transaction in the store, so several server threads (or, with a shared database, several
// server instances) can run at once. SqliteAccountStore is the default; a PostgreSQL store for a
// multi-instance deployment implements the same interface (not written yet).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace busline::reward {

struct Account {
    std::int64_t id = 0;
    std::string username;
    std::string password_hash;  // Argon2id encoded hash, never the password
    std::int32_t score = 0;     // point balance, never negative
    std::string wallet;         // payout address: exchange wallet or PayPal account
    std::string memo;
    std::int64_t last_claimed = 0;  // Unix seconds of the last claim, 0 = never
};

enum class ClaimMethod { Coin, Paypal };

struct Claim {
    std::int64_t id = 0;
    std::int64_t account_id = 0;
    ClaimMethod method = ClaimMethod::Coin;
    std::int32_t amount = 0;
    std::string wallet;
    std::string memo;
    std::int64_t created_at = 0;
};

enum class CreditOutcome { Credited, Replayed, WouldOverflow, NoAccount };
struct CreditResult {
    CreditOutcome outcome = CreditOutcome::NoAccount;
    std::int32_t score = 0;  // the balance after the call
};

enum class ClaimOutcome { Recorded, NothingToClaim, NoAddress, NoAccount };
struct ClaimResult {
    ClaimOutcome outcome = ClaimOutcome::NoAccount;
    Claim claim;  // filled when Recorded
};

// Thrown when the database itself fails (disk full, corrupt file); requests then get HTTP 500.
class StorageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class AccountStore {
  public:
    virtual ~AccountStore() = default;

    // nullopt when the name is taken (names are unique, compared byte for byte).
    virtual std::optional<std::int64_t> create_account(std::string_view username,
                                                       std::string_view password_hash,
                                                       std::int32_t initial_score, std::int64_t now) = 0;
    virtual std::optional<Account> find_by_name(std::string_view username) = 0;
    virtual std::optional<Account> find_by_id(std::int64_t id) = 0;

    // Adds point to the balance once per (account, proof second): a second request carrying a proof
    // for the same second is Replayed and changes nothing. The credit is kept as a ledger row.
    virtual CreditResult credit(std::int64_t account_id, std::int32_t point, std::int64_t proof_second,
                                std::int64_t now) = 0;

    // False when there is no such account.
    virtual bool set_wallet(std::int64_t account_id, std::string_view wallet, std::string_view memo) = 0;

    // Moves the whole balance into one claim row and sets it to 0, all or nothing. The payout goes
    // to `wallet`/`memo` when wallet is non-empty, else to the stored address.
    virtual ClaimResult claim(std::int64_t account_id, ClaimMethod method, std::string_view wallet,
                              std::string_view memo, std::int64_t now) = 0;

    // The claims of one account, oldest first: what the studio pays out.
    virtual std::vector<Claim> claims_of(std::int64_t account_id) = 0;
};

}  // namespace busline::reward

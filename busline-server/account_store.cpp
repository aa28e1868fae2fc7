#include "account_store.hpp"

#include "postgres_account_store.hpp"
#include "sqlite_account_store.hpp"

namespace busline::reward {

std::unique_ptr<AccountStore> open_account_store(const std::string& db, int connections) {
    if (is_postgres_uri(db)) return std::make_unique<PostgresAccountStore>(db, connections);
    return std::make_unique<SqliteAccountStore>(db, connections);
}

}  // namespace busline::reward

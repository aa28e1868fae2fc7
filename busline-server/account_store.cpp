#include "account_store.hpp"

#if BUSLINE_WITH_POSTGRES
#include "postgres_account_store.hpp"
#endif
#include "sqlite_account_store.hpp"

namespace busline::reward {

bool is_postgres_uri(std::string_view db) {
    return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

std::unique_ptr<AccountStore> open_account_store(const std::string& db, int connections) {
#if BUSLINE_WITH_POSTGRES
    if (is_postgres_uri(db)) return std::make_unique<PostgresAccountStore>(db, connections);
#else
    // Built without libpqxx (BUSLINE_POSTGRES=OFF, as the arm64 cross build is): refuse the URI
    // rather than take it for a SQLite file name.
    if (is_postgres_uri(db))
        throw StorageError(
            "this busline-server was built without its PostgreSQL store; use a SQLite file for --db");
#endif
    return std::make_unique<SqliteAccountStore>(db, connections);
}

}  // namespace busline::reward

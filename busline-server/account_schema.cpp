#include "account_schema.hpp"

#include <fmt/format.h>

#include <vector>

namespace busline::reward {
namespace {

// Column types by what they hold, rendered per dialect.
enum class Type {
    Id,     // the table's own id, never handed out twice (even after the row is deleted)
    RowId,  // the table's own id
    Int32,  // a 32-bit count: points, a balance
    Int64,  // Unix seconds, day numbers, other counts
    Text,
};

struct Column {
    const char* name;
    Type type;
    const char* constraint;  // "" or the column's constraint, the same text in both dialects
};

struct Table {
    const char* name;
    std::vector<Column> columns;
    const char* key;  // "" or a table constraint (a composite primary key)
};

const char* type_sql(SqlDialect d, Type t) {
    const bool lite = d == SqlDialect::Sqlite;
    switch (t) {
        case Type::Id:
            return lite ? "INTEGER PRIMARY KEY AUTOINCREMENT"
                        : "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
        case Type::RowId:
            return lite ? "INTEGER PRIMARY KEY" : "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
        case Type::Int32:
            return "INTEGER";
        case Type::Int64:
            return lite ? "INTEGER" : "BIGINT";
        case Type::Text:
            return "TEXT";
    }
    return "";
}

// The balance is a 32-bit count on the wire; SQLite's INTEGER would hold more, so it is bounded.
const Table kAccounts{
    "accounts",
    {{"id", Type::Id, ""},
     {"username", Type::Text, "NOT NULL UNIQUE"},
     {"password_hash", Type::Text, "NOT NULL"},
     {"score", Type::Int32, "NOT NULL DEFAULT 0 CHECK (score >= 0 AND score <= 2147483647)"},
     {"wallet", Type::Text, "NOT NULL DEFAULT ''"},
     {"memo", Type::Text, "NOT NULL DEFAULT ''"},
     {"last_claimed", Type::Int64, "NOT NULL DEFAULT 0"},
     {"created_at", Type::Int64, "NOT NULL"},
     {"token_key", Type::Text, "NOT NULL DEFAULT ''"},
     {"credit_next_at", Type::Int64, "NOT NULL DEFAULT 0"},
     {"credit_day", Type::Int64, "NOT NULL DEFAULT 0"},
     {"credit_day_points", Type::Int64, "NOT NULL DEFAULT 0"}},
    ""};

const Table kOthers[] = {
    // One row per accepted "/rewardPoint"; the key makes a replayed proof a no-op.
    {"credits",
     {{"account_id", Type::Int64, "NOT NULL REFERENCES accounts(id)"},
      {"proof_second", Type::Int64, "NOT NULL"},
      {"point", Type::Int32, "NOT NULL CHECK (point > 0)"},
      {"created_at", Type::Int64, "NOT NULL"}},
     "PRIMARY KEY (account_id, proof_second)"},
    // Balances moved out for payment; paid_at stays NULL until the studio has paid.
    {"claims",
     {{"id", Type::RowId, ""},
      {"account_id", Type::Int64, "NOT NULL REFERENCES accounts(id)"},
      {"method", Type::Text, "NOT NULL CHECK (method IN ('coin', 'paypal'))"},
      {"amount", Type::Int32, "NOT NULL CHECK (amount > 0)"},
      {"wallet", Type::Text, "NOT NULL"},
      {"memo", Type::Text, "NOT NULL"},
      {"created_at", Type::Int64, "NOT NULL"},
      {"paid_at", Type::Int64, ""}},
     ""},
    // Events counted per fixed window (new accounts per address per hour).
    {"quotas",
     {{"scope", Type::Text, "NOT NULL"},
      {"key", Type::Text, "NOT NULL"},
      {"window_start", Type::Int64, "NOT NULL"},
      {"count", Type::Int64, "NOT NULL"}},
     "PRIMARY KEY (scope, key)"},
    // Failed sign-ins per account name and per address.
    {"throttles",
     {{"scope", Type::Text, "NOT NULL"},
      {"key", Type::Text, "NOT NULL"},
      {"failures", Type::Int64, "NOT NULL"},
      {"last_failure", Type::Int64, "NOT NULL"},
      {"blocked_until", Type::Int64, "NOT NULL"}},
     "PRIMARY KEY (scope, key)"},
    // Addresses from which an account's token was used: its owner's devices.
    {"devices",
     {{"account_id", Type::Int64, "NOT NULL REFERENCES accounts(id) ON DELETE CASCADE"},
      {"address", Type::Text, "NOT NULL"},
      {"last_seen", Type::Int64, "NOT NULL"}},
     "PRIMARY KEY (account_id, address)"},
};

constexpr const char* kIndexes = "CREATE INDEX IF NOT EXISTS claims_by_account ON claims(account_id);\n";

std::string create_sql(SqlDialect d, const Table& t, std::string_view name) {
    std::string sql = fmt::format("CREATE TABLE IF NOT EXISTS {} (", name);
    const char* separator = "\n  ";
    for (const Column& c : t.columns) {
        sql += fmt::format("{}{} {}{}{}", separator, c.name, type_sql(d, c.type), *c.constraint ? " " : "",
                           c.constraint);
        separator = ",\n  ";
    }
    if (*t.key) sql += fmt::format("{}{}", separator, t.key);
    sql += "\n);\n";
    return sql;
}

}  // namespace

std::string accounts_table_sql(SqlDialect dialect, std::string_view table) {
    return create_sql(dialect, kAccounts, table);
}

std::string other_tables_sql(SqlDialect dialect) {
    std::string sql;
    for (const Table& t : kOthers) sql += create_sql(dialect, t, t.name);
    return sql + kIndexes;
}

}  // namespace busline::reward

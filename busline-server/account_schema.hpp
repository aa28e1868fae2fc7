// The account stores' tables, declared once for both SQL dialects: each store renders the same
// tables, columns and constraints in its own types. Every statement is CREATE ... IF NOT EXISTS,
// so rendering over a database that already has the tables changes nothing.
#pragma once

#include <string>
#include <string_view>

namespace busline::reward {

enum class SqlDialect { Sqlite, Postgres };

// The accounts table, created under `table`: a SQLite migration builds "accounts_v2" beside the
// first release's table and renames it over it.
std::string accounts_table_sql(SqlDialect dialect, std::string_view table = "accounts");

// Every other table (credits, claims, quotas, throttles, devices) and their index.
std::string other_tables_sql(SqlDialect dialect);

}  // namespace busline::reward

#pragma once
// A thin owner of SQLite connections and prepared statements, shared by the preference store, the
// game-services store and the reward server (which links it without the rest of the engine).
//
// Failures come back as Result/Status whose reason is SQLite's own message for the failed call
// (sqlite3_errmsg), with nothing added: the caller names where. The result code of a failure is
// errorCode() of the connection or statement, read right after the failed call.
//
//   Database db;
//   if (auto opened = db.open(file, {}); !opened) return fail("scores: " + opened.error());
//   auto st = db.prepare("SELECT score FROM scores WHERE board = ?1");
//   if (!st) return fail("scores: " + st.error());
//   if (Status bound = st->bind(1, board); !bound) return fail("scores: " + bound.error());
//   while (st->step().valueOr(false)) out.push_back(st->int64(0));  // to the end or a failure
//
// A connection or statement is used by one thread at a time. No header of SQLite's is included
// here; callers that need a call this does not wrap take handle().
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/core/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace engine::sqlite {

/// Result-code kinds (of an extended or primary code) that callers act on.
bool isBusy(int code);        // another connection holds a lock (BUSY, LOCKED)
bool isDamaged(int code);     // the file is not a sound database (NOTADB, CORRUPT)
bool isConstraint(int code);  // a UNIQUE, CHECK, NOT NULL or foreign-key rule refused a change

/// A value's storage class, as SQLite reports it for a column of the current row.
enum class Type { Integer, Float, Text, Blob, Null };

/// One prepared statement; finalized by its destructor. Parameters are numbered from 1 (?1, ?2...),
/// columns from 0. Bound values stay bound across step() until reset().
class Statement {
  public:
    Statement() = default;
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    /// False for an empty statement (default-constructed, moved from, or SQL with no statement).
    explicit operator bool() const { return stmt_ != nullptr; }

    Status bind(int index, std::int64_t value);
    /// Any other integer (int, int32_t, bool...) binds as a 64-bit integer.
    template <class I>
    requires std::is_integral_v<I> Status bind(int index, I value) {
        return bind(index, static_cast<std::int64_t>(value));
    }
    Status bind(int index, double value);
    /// The text is copied.
    Status bind(int index, std::string_view text);
    Status bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Status bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    /// The bytes are copied.
    Status bind(int index, std::span<const std::byte> blob);
    Status bind(int index, std::nullptr_t);
    /// Text bound without a copy, for statements run often: it must stay alive and unchanged until
    /// the statement is reset or the parameter rebound.
    Status bindView(int index, std::string_view text);
    /// Binds ?1, ?2... to the values in order; stops at the first failure.
    template <class... V>
    Status bindAll(const V&... values) {
        Status out;
        int index = 0;
        (void)(((out = bind(++index, values)), out.ok()) && ...);
        return out;
    }

    /// Runs the statement to its next row: true when a row is ready to read, false when done.
    Result<bool> step();
    /// Ready to run again from the start, with every parameter unbound (NULL).
    void reset();

    Type type(int column) const;
    bool isNull(int column) const { return type(column) == Type::Null; }
    std::int64_t int64(int column) const;
    double real(int column) const;
    /// The column as text; "" for NULL.
    std::string text(int column) const;
    /// The same without a copy; valid until the next step(), reset() or read of this column as
    /// another type.
    std::string_view textView(int column) const;
    /// The column's bytes; valid as textView().
    std::span<const std::byte> blob(int column) const;

    /// The extended result code of the last failed call on this statement's connection.
    int errorCode() const;
    sqlite3_stmt* handle() const { return stmt_; }

  private:
    friend class Database;
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    Status checked(int rc);

    sqlite3_stmt* stmt_ = nullptr;
};

/// One connection; closed by its destructor (after its statements, which may outlive it: SQLite
/// then closes it when the last one is finalized).
class Database {
  public:
    enum class Access { ReadOnly, ReadWrite, Create };  // Create: read-write, made when absent
    struct OpenOptions {
        Access access = Access::Create;
        /// The connection is only ever used from one thread at a time (SQLITE_OPEN_NOMUTEX).
        bool singleThread = false;
        /// The name may be a "file:" URI with query parameters (SQLITE_OPEN_URI).
        bool uri = false;
        /// Calls return extended result codes (SQLITE_OPEN_EXRESCODE).
        bool extendedCodes = false;
    };
    /// How long a prepared statement is expected to live.
    enum class Keep { Once, Persistent };

    Database() = default;
    ~Database();
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    /// Opens `name` (a path, ":memory:" or, with `uri`, a URI), closing what was open before. On
    /// failure the connection stays closed and errorCode() gives the reason's code.
    Status open(const std::string& name, OpenOptions options);
    void close();
    bool isOpen() const { return db_ != nullptr; }
    explicit operator bool() const { return isOpen(); }

    /// Runs one or more statements, discarding any rows.
    Status exec(const char* sql);
    /// Prepares the first statement of `sql`.
    Result<Statement> prepare(std::string_view sql, Keep keep = Keep::Once) const;

    /// A writer that finds the file locked retries for up to this long before failing as busy.
    void setBusyTimeout(int milliseconds);
    std::int64_t lastInsertRowid() const;
    /// Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;
    /// The extended result code of the last failed call on this connection or its statements.
    int errorCode() const;
    sqlite3* handle() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
    int openCode_ = 0;  // of a failed open, when there is no connection to ask
};

}  // namespace engine::sqlite

/*
 * Wraps SQLite's C calls so that each failure becomes a Status or Result carrying SQLite's own
 * text. A Database opens the connection and prepares statements; a Statement then goes through
 * bind, step and column reads, and reset before it is run again. Both types hold one raw handle
 * that a move takes over, leaving the source empty. Messages and codes live in the connection and
 * a later call overwrites them, so they are read straight after the call that failed.
 */
#include "engine/platform/sqlite_db.hpp"

#include <sqlite3.h>

#include <utility>

namespace engine::sqlite {
namespace {

// SQLite's message for the call that just failed; its generic text for the code when the
// connection has none (an open that could not even allocate one).
std::string describe(sqlite3* db, int rc) {
    const char* msg = db ? sqlite3_errmsg(db) : nullptr;
    return msg && *msg ? std::string(msg) : std::string(sqlite3_errstr(rc));
}

Failure notOpen() { return fail("database is not open"); }

}  // namespace

// Extended codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
// 0xff is 5, SQLITE_BUSY. The mask makes this work whether or not the connection was opened with
// extendedCodes.
bool isBusy(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool isDamaged(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

bool isConstraint(int code) { return (code & 0xff) == SQLITE_CONSTRAINT; }

// --- Statement

Statement::~Statement() { sqlite3_finalize(stmt_); }

// The source is left null, so its destructor finalizes nothing; sqlite3_finalize accepts null.
Statement::Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    // Without this test a self-move would finalize the statement and then keep the dead pointer.
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

// Turns a bind's result code into a Status. Binding on an empty statement gives SQLITE_MISUSE, and
// with no connection to ask, the text is the generic one for that code.
Status Statement::checked(int rc) {
    if (rc == SQLITE_OK) return {};
    return fail(describe(stmt_ ? sqlite3_db_handle(stmt_) : nullptr, rc));
}

Status Statement::bind(int index, std::int64_t value) {
    return checked(sqlite3_bind_int64(stmt_, index, value));
}

Status Statement::bind(int index, double value) { return checked(sqlite3_bind_double(stmt_, index, value)); }

Status Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite take its copy before the call returns, so a temporary string
    // may be passed.
    return checked(
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
}

Status Statement::bind(int index, std::span<const std::byte> blob) {
    return checked(
        sqlite3_bind_blob(stmt_, index, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT));
}

Status Statement::bind(int index, std::nullptr_t) { return checked(sqlite3_bind_null(stmt_, index)); }

// SQLITE_STATIC stores only the pointer, which SQLite reads during later steps.
Status Statement::bindView(int index, std::string_view text) {
    return checked(
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC));
}

// A lock that outlasts the busy timeout also comes back as a failure here, not as false;
// errorCode() with isBusy() tells it apart.
Result<bool> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(describe(stmt_ ? sqlite3_db_handle(stmt_) : nullptr, rc));
}

void Statement::reset() {
    if (!stmt_) return;
    // sqlite3_reset repeats the error of the last step, which step() has already reported, so its
    // result is dropped. It keeps the bindings, hence the separate clear below.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

// Ask before reading the column in another form: after a conversion SQLite no longer defines what
// type it reports.
Type Statement::type(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_INTEGER:
            return Type::Integer;
        case SQLITE_FLOAT:
            return Type::Float;
        case SQLITE_TEXT:
            return Type::Text;
        case SQLITE_BLOB:
            return Type::Blob;
        default:
            return Type::Null;
    }
}

// SQLite converts when the stored type differs, and NULL reads as 0, so use isNull() where the two
// must be told apart.
std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::text(int column) const { return std::string(textView(column)); }

std::string_view Statement::textView(int column) const {
    // Text first, then its length: the length is of the text form.
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!t) return {};
    return {t, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

std::span<const std::byte> Statement::blob(int column) const {
    const auto* b = static_cast<const std::byte*>(sqlite3_column_blob(stmt_, column));
    // SQLite gives a null pointer for a zero-length blob as well as for NULL; both become an empty
    // span, and only isNull() separates them.
    if (!b) return {};
    return {b, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

int Statement::errorCode() const {
    sqlite3* db = stmt_ ? sqlite3_db_handle(stmt_) : nullptr;
    return db ? sqlite3_extended_errcode(db) : SQLITE_MISUSE;
}

// --- Database

Database::~Database() { close(); }

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), openCode_(other.openCode_) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        openCode_ = other.openCode_;
    }
    return *this;
}

Status Database::open(const std::string& name, OpenOptions options) {
    // Closing first means a failed open never leaves the previous connection in use.
    close();
    int flags = options.access == Access::ReadOnly    ? SQLITE_OPEN_READONLY
                : options.access == Access::ReadWrite ? SQLITE_OPEN_READWRITE
                                                      : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (options.singleThread) flags |= SQLITE_OPEN_NOMUTEX;
    if (options.uri) flags |= SQLITE_OPEN_URI;
    if (options.extendedCodes) flags |= SQLITE_OPEN_EXRESCODE;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    // SQLite usually hands back a connection even when opening fails. Its message and code must be
    // taken before it is closed, and openCode_ keeps the code for errorCode() afterwards.
    if (rc != SQLITE_OK) {
        std::string why = describe(db, rc);
        openCode_ = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close_v2(db);
        return fail(std::move(why));
    }
    db_ = db;
    openCode_ = SQLITE_OK;
    return {};
}

// sqlite3_close_v2 puts off the real close while statements remain. Clearing the pointer makes a
// second close() harmless.
void Database::close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

Status Database::exec(const char* sql) {
    if (!db_) return notOpen();
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return fail(describe(db_, rc));
    return {};
}

Result<Statement> Database::prepare(std::string_view sql, Keep keep) const {
    if (!db_) return notOpen();
    sqlite3_stmt* st = nullptr;
    const unsigned flags = keep == Keep::Persistent ? SQLITE_PREPARE_PERSISTENT : 0;
    // The length is passed, so the view needs no terminating zero. The null last argument discards
    // where the first statement ended, so later ones are ignored.
    const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), flags, &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        return fail(describe(db_, rc));
    }
    // Blank or comment-only SQL succeeds with a null handle, giving a Statement that tests false.
    return Statement(st);
}

// The timeout belongs to the open connection: it does nothing while closed and must be set again
// after each open().
void Database::setBusyTimeout(int milliseconds) {
    if (db_) sqlite3_busy_timeout(db_, milliseconds);
}

std::int64_t Database::lastInsertRowid() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

int Database::changes() const { return db_ ? sqlite3_changes(db_) : 0; }

int Database::errorCode() const { return db_ ? sqlite3_extended_errcode(db_) : openCode_; }

}  // namespace engine::sqlite

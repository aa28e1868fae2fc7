// The SQLite wrapper on real files: values come back as bound, failures carry SQLite's own
// message and a code of the right kind, and a statement runs again after a reset.
#include "engine/platform/sqlite_db.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>  // result codes only: the wrapper is what is tested

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "tests/engine/platform/platform_test_support.hpp"

using engine::sqlite::Database;
using engine::sqlite::Statement;
using engine::sqlite::Type;
using platform_test::TempDir;
using platform_test::writeFile;

namespace {

class SqliteDb : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(db.open(file(), {}));
        ASSERT_TRUE(db.exec("CREATE TABLE t(k INTEGER PRIMARY KEY, v, w NOT NULL DEFAULT 0)"));
    }
    std::string file() const { return (dir.path() / "test.sqlite").string(); }
    Statement prepare(const char* sql) {
        auto st = db.prepare(sql);
        EXPECT_TRUE(st) << st.error();
        return st ? std::move(*st) : Statement();
    }

    TempDir dir;
    Database db;
};

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// Every kind a caller binds reads back as that kind, exactly, including the edges SQLite could
// plausibly change: 64-bit limits, -0.0, text with a NUL inside, bytes with zeros, NULL.
TEST_F(SqliteDb, EveryKindRoundTrips) {
    const std::string textWithNul("a\0b\xc3\xa9", 5);
    const std::array<std::byte, 4> bytes{std::byte{0}, std::byte{0xff}, std::byte{0}, std::byte{7}};
    const std::string viewed = "kept by the caller";
    auto insert = prepare("INSERT INTO t(k, v) VALUES(?1, ?2)");
    int k = 0;
    auto put = [&](auto value) {
        ASSERT_TRUE(insert.bindAll(++k, value));
        auto done = insert.step();
        ASSERT_TRUE(done) << done.error();
        EXPECT_FALSE(*done);
        insert.reset();
    };
    put(std::numeric_limits<std::int64_t>::min());
    put(std::numeric_limits<std::int64_t>::max());
    put(std::int32_t{-7});
    put(true);
    put(-0.0);
    put(0.1f);  // a float widens to the double of the same value
    put(textWithNul);
    put(std::span<const std::byte>(bytes));
    put(nullptr);
    ASSERT_TRUE(insert.bind(1, ++k));
    ASSERT_TRUE(insert.bindView(2, viewed));
    ASSERT_TRUE(insert.step());

    auto read = prepare("SELECT v FROM t ORDER BY k");
    auto next = [&](Type type) {
        auto row = read.step();
        ASSERT_TRUE(row && *row);
        EXPECT_EQ(read.type(0), type);
    };
    next(Type::Integer);
    EXPECT_EQ(read.int64(0), std::numeric_limits<std::int64_t>::min());
    next(Type::Integer);
    EXPECT_EQ(read.int64(0), std::numeric_limits<std::int64_t>::max());
    next(Type::Integer);
    EXPECT_EQ(read.int64(0), -7);
    next(Type::Integer);
    EXPECT_EQ(read.int64(0), 1);
    next(Type::Float);
    EXPECT_TRUE(sameBits(read.real(0), -0.0));
    next(Type::Float);
    EXPECT_EQ(static_cast<float>(read.real(0)), 0.1f);
    next(Type::Text);
    EXPECT_EQ(read.text(0), textWithNul);
    next(Type::Blob);
    auto blob = read.blob(0);
    ASSERT_EQ(blob.size(), bytes.size());
    EXPECT_EQ(std::memcmp(blob.data(), bytes.data(), bytes.size()), 0);
    next(Type::Null);
    EXPECT_TRUE(read.isNull(0));
    EXPECT_EQ(read.text(0), "");
    next(Type::Text);
    EXPECT_EQ(read.textView(0), viewed);
    auto end = read.step();
    ASSERT_TRUE(end);
    EXPECT_FALSE(*end);
}

// Each failure's reason is SQLite's message for it, and its code says what kind it was.
TEST_F(SqliteDb, FailuresCarrySqlitesMessageAndCode) {
    auto bad = db.prepare("SELEC 1");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "near \"SELEC\": syntax error");

    auto missing = db.exec("INSERT INTO nowhere VALUES(1)");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "no such table: nowhere");

    auto insert = prepare("INSERT INTO t(k, v) VALUES(?1, ?2)");
    ASSERT_TRUE(insert.bindAll(1, 2));
    ASSERT_TRUE(insert.step());
    insert.reset();
    ASSERT_TRUE(insert.bindAll(1, 3));
    auto twice = insert.step();
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "UNIQUE constraint failed: t.k");
    EXPECT_TRUE(engine::sqlite::isConstraint(insert.errorCode()));

    // A value past the last parameter: bindAll stops there and says so.
    insert.reset();
    auto extra = insert.bindAll(4, 5, 6);
    ASSERT_FALSE(extra);
    EXPECT_EQ(extra.error(), "column index out of range");

    // A lock another connection holds is a busy failure, once the busy timeout has passed.
    Database other;
    ASSERT_TRUE(other.open(file(), {Database::Access::ReadWrite}));
    ASSERT_TRUE(db.exec("BEGIN IMMEDIATE"));
    other.setBusyTimeout(0);
    auto locked = other.exec("BEGIN IMMEDIATE");
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error(), "database is locked");
    EXPECT_TRUE(engine::sqlite::isBusy(other.errorCode()));
    ASSERT_TRUE(db.exec("ROLLBACK"));
}

// A file that is not a database, and one that cannot be made: SQLite's reason, the right kind.
TEST(SqliteDbOpen, DamagedAndMissingFilesAreReported) {
    TempDir dir;
    const auto garbage = dir.path() / "garbage.sqlite";
    writeFile(garbage, std::string(4096, 'x'));
    Database db;
    ASSERT_TRUE(db.open(garbage.string(), {}));  // SQLite reads the header lazily
    auto read = db.prepare("SELECT count(*) FROM sqlite_master");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "file is not a database");
    EXPECT_TRUE(engine::sqlite::isDamaged(db.errorCode()));

    Database none;
    auto opened = none.open((dir.path() / "no-such-folder" / "x.sqlite").string(), {});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "unable to open database file");
    EXPECT_FALSE(none.isOpen());
    EXPECT_EQ(none.errorCode() & 0xff, SQLITE_CANTOPEN);
    EXPECT_FALSE(none.prepare("SELECT 1"));  // a closed connection refuses, it does not crash
}

// A statement kept for reuse: reset() starts it over with every parameter unbound, so a value
// from the previous run can never be written again by mistake.
TEST_F(SqliteDb, ResetRunsAgainWithNothingBound) {
    auto insert = prepare("INSERT INTO t(k, v, w) VALUES(?1, ?2, ?3)");
    for (int k = 1; k <= 3; ++k) {
        ASSERT_TRUE(insert.bindAll(k, k * 10, k));
        ASSERT_TRUE(insert.step());
        insert.reset();
    }
    EXPECT_EQ(db.changes(), 1);
    EXPECT_EQ(db.lastInsertRowid(), 3);
    ASSERT_TRUE(insert.bindAll(4, 40));  // ?3 left unbound: NULL, which the table refuses
    auto unbound = insert.step();
    ASSERT_FALSE(unbound);
    EXPECT_EQ(unbound.error(), "NOT NULL constraint failed: t.w");
    insert.reset();

    auto sum = prepare("SELECT sum(v) FROM t");
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(sum.step().valueOr(false));
        EXPECT_EQ(sum.int64(0), 60);
        sum.reset();
    }
}

// A statement may outlive its connection (members declared in the wrong order): the connection
// is freed when the statement is finalized, so neither leaks (the asan build checks) nor crashes.
TEST(SqliteDbOpen, StatementMayOutliveItsConnection) {
    Statement st;
    {
        Database db;
        ASSERT_TRUE(db.open(":memory:", {}));
        auto prepared = db.prepare("SELECT 42");
        ASSERT_TRUE(prepared);
        st = std::move(*prepared);
        ASSERT_TRUE(st.step().valueOr(false));
        EXPECT_EQ(st.int64(0), 42);
    }
    Statement moved = std::move(st);
    EXPECT_FALSE(st);  // NOLINT(bugprone-use-after-move): a moved-from statement is empty
    EXPECT_TRUE(moved);
}

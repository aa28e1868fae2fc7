// Shared by the server tests: the request and reply records as the game writes and reads them,
// valid proofs, and StoreTest, a fixture parameterised by store that starts one or more real
// busline-server processes over one database (a SQLite file, or a fresh PostgreSQL database).
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <string>
#include <vector>

#include "account_store.hpp"
#include "pg_cluster.hpp"
#include "protocol/reward/proof.hpp"
#include "server_process.hpp"
#include "token_signer.hpp"

namespace busline::reward::testing {

// The tests write to connections the server closes on purpose (a full server sheds the address
// holding the most, a deadline ends a slow request): a write there must fail as the client sees
// it, with EPIPE, not end the whole test program with SIGPIPE.
inline const bool kIgnoreSigpipe = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

using nlohmann::json;
using nlohmann::ordered_json;

struct Answer {
    int http = 0;
    json body;
    // Empty, or -1, when there was no JSON object (no answer at all, or an error page).
    std::string status() const { return body.is_object() ? body.value("status", "") : ""; }
    std::string message() const { return body.is_object() ? body.value("message", "") : ""; }
    std::string token() const { return body.is_object() ? body.value("token", "") : ""; }
    std::int64_t score() const {
        return body.is_object() && body.contains("data") ? body["data"].value("score", -1) : -1;
    }
};

// The game's request record: all eleven members, unset ones empty.
struct Model {
    std::string username, password, wallet, memo;
    std::int32_t point = 0, sepo = 0, seti = 0, initPoint = 0;
    std::string dump() const {
        return ordered_json{
            {"username", username}, {"password", password}, {"wallet", wallet},      {"memo", memo},
            {"score", 0},           {"point", point},       {"lastClaimed", 0},      {"sepo", sepo},
            {"seti", seti},         {"textInfo", ""},       {"initPoint", initPoint}}
            .dump();
    }
};

inline std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

inline const ProofConstants kProof = {7919, 104729, 86400, 4099, 1299709};  // as in FixtureSettings
inline constexpr int kWindow = 300;

inline Model proof_for(std::int32_t point, std::int64_t second) {
    Model m;
    m.point = point;
    m.sepo = proof_sepo(point, kProof);
    m.seti = proof_seti_for_second(second, kProof);
    return m;
}

enum class Store { Sqlite, Postgres };
inline std::string store_name(const ::testing::TestParamInfo<Store>& info) {
    return info.param == Store::Sqlite ? "sqlite" : "postgres";
}

// The test binary's PostgreSQL cluster: started by the first test that needs it, stopped when
// the binary ends (a guard process stops it even after a crash).
class PgEnvironment : public ::testing::Environment {
  public:
    static PgCluster& cluster() {
        if (!cluster_) cluster_ = std::make_unique<PgCluster>();
        return *cluster_;
    }
    void TearDown() override { cluster_.reset(); }

  private:
    static inline std::unique_ptr<PgCluster> cluster_;
};
inline ::testing::Environment* const kPgEnvironment = ::testing::AddGlobalTestEnvironment(new PgEnvironment);

class StoreTest : public ::testing::TestWithParam<Store> {
  protected:
    // Starts `instances` servers over one database with one shared token key.
    void start_server(const FixtureSettings& settings = {}, int instances = 1,
                      std::vector<std::string> extra_args = {}) {
        ASSERT_GE(sodium_init(), 0);
        std::string db;
        if (GetParam() == Store::Postgres) {
            PgCluster& pg = PgEnvironment::cluster();
            ASSERT_TRUE(pg.running()) << pg.error();
            db = pg.create_database();
            ASSERT_FALSE(db.empty()) << "CREATE DATABASE failed";
        }
        for (int i = 0; i < instances; ++i) {
            const auto key = servers_.empty() ? std::filesystem::path() : servers_.front()->key_file();
            const std::string this_db = servers_.empty() ? db : servers_.front()->db();
            servers_.push_back(std::make_unique<ServerProcess>(settings, extra_args, this_db, key));
            ASSERT_TRUE(servers_.back()->start()) << servers_.back()->log();
        }
    }
    void TearDown() override {
        for (auto& s : servers_) {
            if (s->pid() > 0) {
                EXPECT_EQ(s->stop(), 0) << "the server should stop cleanly on SIGTERM\n" << s->log();
            }
        }
        store_.reset();
        servers_.clear();
    }

    ServerProcess& server(std::size_t i = 0) { return *servers_.at(i); }
    std::size_t instances() const { return servers_.size(); }
    std::string all_logs() {
        std::string out;
        for (auto& s : servers_) out += s->log();
        return out;
    }

    // forwarded_for: the client address a trusted load balancer would append (for servers with
    // trust_forwarded_for = true), or empty.
    Answer post_raw(const std::string& path, const std::string& body, const std::string& authorization = "",
                    std::size_t instance = 0, const std::string& forwarded_for = "") {
        httplib::Client client("127.0.0.1", server(instance).port());
        client.set_read_timeout(30, 0);
        client.set_tcp_nodelay(true);
        httplib::Headers headers;
        if (!authorization.empty()) headers.emplace("Authorization", authorization);
        if (!forwarded_for.empty()) headers.emplace("X-Forwarded-For", forwarded_for);
        const auto res = client.Post(path, headers, body, "application/json");
        if (!res) return {};
        return {res->status, json::parse(res->body, nullptr, false)};
    }
    Answer post(const std::string& path, const Model& model, const std::string& token = "",
                std::size_t instance = 0) {
        return post_raw(path, model.dump(), token.empty() ? "" : "JWT " + token, instance);
    }
    // A request from client address `from` (see post_raw).
    Answer post_from(const std::string& from, const std::string& path, const Model& model,
                     const std::string& token = "") {
        return post_raw(path, model.dump(), token.empty() ? "" : "JWT " + token, 0, from);
    }
    Answer sign_up_from(const std::string& from, const std::string& name, const std::string& password) {
        Model m;
        m.username = name;
        m.password = password;
        return post_from(from, "/register", m);
    }
    Answer sign_up(const std::string& name, const std::string& password, std::int32_t init_point = 0,
                   std::size_t instance = 0) {
        Model m;
        m.username = name;
        m.password = password;
        m.initPoint = init_point;
        return post("/register", m, "", instance);
    }
    TokenSigner signer() { return TokenSigner(load_or_create_key(server().key_file()).key); }
    std::int64_t account_id(const std::string& token) {
        const auto claims = signer().verify(token, unix_now());
        return std::holds_alternative<TokenClaims>(claims) ? std::get<TokenClaims>(claims).account_id : -1;
    }
    // The servers' database, opened beside them as the studio's tools would.
    AccountStore& store() {
        if (!store_) store_ = open_account_store(server().db(), 1);
        return *store_;
    }
    std::vector<Claim> claims_of(std::int64_t id) { return store().claims_of(id); }
    // One statement of plain SQL on the servers' database (what an operator's clean-up would run).
    void exec_sql(const std::string& sql) {
        if (GetParam() == Store::Postgres) {
            pqxx::connection conn(server().db());
            pqxx::work tx(conn);
            tx.exec(sql);
            tx.commit();
            return;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(server().db().c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 10000);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }
    // Integer rows of a query on the servers' database.
    std::vector<std::vector<std::int64_t>> query(const std::string& sql) {
        std::vector<std::vector<std::int64_t>> rows;
        if (GetParam() == Store::Postgres) {
            pqxx::connection conn(server().db());
            pqxx::work tx(conn);
            for (const auto& r : tx.exec(sql)) {
                std::vector<std::int64_t> row;
                for (const auto& f : r) row.push_back(f.is_null() ? 0 : f.as<std::int64_t>());
                rows.push_back(std::move(row));
            }
            return rows;
        }
        sqlite3* db = nullptr;
        if (sqlite3_open(server().db().c_str(), &db) != SQLITE_OK) return rows;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                std::vector<std::int64_t> row;
                for (int i = 0; i < sqlite3_column_count(st); ++i) row.push_back(sqlite3_column_int64(st, i));
                rows.push_back(std::move(row));
            }
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return rows;
    }

  private:
    std::vector<std::unique_ptr<ServerProcess>> servers_;
    std::unique_ptr<AccountStore> store_;
};

}  // namespace busline::reward::testing

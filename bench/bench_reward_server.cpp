// Loopback load on the reward server, beside a bare cpp-httplib echo server measured in the same
// run: "/rewardPoint" (every request a real credit: a fresh account and proof second, so none is
// a replay refusal) and "/userInfo" at 1, 8 and 32 keep-alive clients, on SQLite with one
// instance and on PostgreSQL with one and three instances over one database. Each measurement
// runs for a fixed time, so the whole run is bounded; servers and the PostgreSQL cluster live in
// temporary folders and are stopped before the program ends (also if it dies: the children are
// tied to it). Prints requests/s with p50 and p99 latency in microseconds.
//
// It also times "/userInfo" during a storm of wrong passwords hashed at the real Argon2id cost.
//
// Arguments: none needed; --seconds S changes the time per measurement (default 1.5),
// --only sqlite|postgres skips the other store.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "pg_cluster.hpp"
#include "protocol/reward/proof.hpp"
#include "server_process.hpp"

namespace {

using busline::reward::ProofConstants;
using busline::reward::testing::FixtureSettings;
using busline::reward::testing::PgCluster;
using busline::reward::testing::ServerProcess;
using Clock = std::chrono::steady_clock;

const ProofConstants kProof = {7919, 104729, 86400, 4099, 1299709};  // FixtureSettings' constants
constexpr int kClientCounts[] = {1, 8, 32};
constexpr int kAccounts = 400;           // accounts credited per measurement
constexpr int kSecondsPerAccount = 580;  // proof seconds used per account, inside the 600 s window
double g_seconds = 1.5;

struct Result {
    double per_second = 0, p50_us = 0, p99_us = 0;
    long failures = 0;
};

// `clients` threads, each with its own keep-alive connection to ports[c % ports.size()], send
// requests made by `request(client, n)` (n counts across all clients) for g_seconds.
Result load(const std::vector<int>& ports, int clients,
            const std::function<std::pair<std::string, httplib::Headers>(int, long)>& request,
            const std::string& path, const std::function<bool(const httplib::Result&)>& ok) {
    std::atomic<long> next{0};
    std::atomic<long> failures{0};
    std::atomic<bool> go{false}, stop{false};
    std::mutex merge;
    std::vector<double> latencies;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", ports[static_cast<std::size_t>(c) % ports.size()]);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);  // as libcurl does; else Nagle and delayed ACKs add 40 ms
            client.set_read_timeout(10, 0);
            std::vector<double> mine;
            mine.reserve(1 << 16);
            while (!go) std::this_thread::yield();
            while (!stop) {
                auto [body, headers] = request(c, next++);
                const auto t0 = Clock::now();
                const auto res = client.Post(path, headers, body, "application/json");
                mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                if (!ok(res)) ++failures;
            }
            std::lock_guard lock(merge);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    const auto start = Clock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(g_seconds));
    stop = true;
    for (auto& t : threads) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    Result r;
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) return r;
    r.per_second = static_cast<double>(latencies.size()) / elapsed;
    r.p50_us = latencies[latencies.size() / 2];
    r.p99_us = latencies[static_cast<std::size_t>(0.99 * static_cast<double>(latencies.size() - 1))];
    r.failures = failures;
    return r;
}

bool success(const httplib::Result& res) {
    return res && res->status == 200 && res->body.find("\"success\"") != std::string::npos;
}

std::string proof_body(std::int32_t point, std::int64_t second) {
    return nlohmann::ordered_json{{"username", ""},
                                  {"password", ""},
                                  {"wallet", ""},
                                  {"memo", ""},
                                  {"score", 0},
                                  {"point", point},
                                  {"lastClaimed", 0},
                                  {"sepo", busline::reward::proof_sepo(point, kProof)},
                                  {"seti", busline::reward::proof_seti_for_second(second, kProof)},
                                  {"textInfo", ""},
                                  {"initPoint", 0}}
        .dump();
}

std::vector<std::string> register_accounts(int port, int count, const std::string& prefix) {
    std::vector<std::string> tokens(static_cast<std::size_t>(count));
    std::vector<std::thread> threads;
    for (int w = 0; w < 8; ++w) {
        threads.emplace_back([&, w] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            for (int i = w; i < count; i += 8) {
                const nlohmann::json body = {{"username", prefix + std::to_string(i)}, {"password", "bench"}};
                const auto res = client.Post("/register", body.dump(), "application/json");
                if (res)
                    tokens[static_cast<std::size_t>(i)] = nlohmann::json::parse(res->body).value("token", "");
            }
        });
    }
    for (auto& t : threads) t.join();
    return tokens;
}

FixtureSettings open_settings() {
    FixtureSettings s;
    s.server["credit_interval_seconds"] = "0";
    s.server["daily_point_cap"] = "2147483647";
    s.server["max_connections_per_address"] = "1024";
    return s;
}

struct Row {
    std::string config, endpoint;
    int clients;
    Result result;
};
std::vector<Row> g_rows;
std::map<int, Result> g_echo;

void print_row(const Row& row) {
    const double echo = g_echo.count(row.clients) ? g_echo[row.clients].per_second : 0;
    std::printf("%-22s %-13s %3d clients %9.0f req/s  p50 %7.0f us  p99 %7.0f us  %5.2fx echo%s\n",
                row.config.c_str(), row.endpoint.c_str(), row.clients, row.result.per_second,
                row.result.p50_us, row.result.p99_us, echo > 0 ? row.result.per_second / echo : 0.0,
                row.result.failures ? "  (some requests failed)" : "");
    std::fflush(stdout);
}

// Measures both endpoints at every client count against `ports` (instances over one database).
void measure(const std::string& config, const std::vector<int>& ports) {
    for (int clients : kClientCounts) {
        const auto tokens =
            register_accounts(ports[0], kAccounts, config + "_" + std::to_string(clients) + "_");
        if (std::any_of(tokens.begin(), tokens.end(), [](const std::string& t) { return t.empty(); })) {
            std::printf("%s: registration failed\n", config.c_str());
            return;
        }
        const std::int64_t base = std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count() -
                                  290;
        const Result credit = load(
            ports, clients,
            [&](int, long n) {
                const auto account = static_cast<std::size_t>(n % kAccounts);
                const std::int64_t second = base + (n / kAccounts) % kSecondsPerAccount;
                return std::pair{proof_body(30, second),
                                 httplib::Headers{{"Authorization", "JWT " + tokens[account]}}};
            },
            "/rewardPoint", success);
        g_rows.push_back({config, "/rewardPoint", clients, credit});
        print_row(g_rows.back());
        const Result info = load(
            ports, clients,
            [&](int c, long) {
                return std::pair{
                    std::string("{}"),
                    httplib::Headers{{"Authorization", "JWT " + tokens[static_cast<std::size_t>(c)]}}};
            },
            "/userInfo", success);
        g_rows.push_back({config, "/userInfo", clients, info});
        print_row(g_rows.back());
    }
}

// Password guessing against one instance with the real Argon2id cost: 20 guessers send 200 wrong
// passwords for one account while one player reads "/userInfo"; the player's latency is the
// figure (the target is a p99 under 50 ms). Settings as in content/settings.toml.
void guessing_storm(const std::string& config, const std::string& db) {
    FixtureSettings settings = open_settings();
    settings.server["signin_free_failures"] = "5";
    settings.server["signin_address_free_failures"] = "100000";
    ServerProcess server(settings,
                         {"--pwhash-opslimit", std::to_string(crypto_pwhash_OPSLIMIT_INTERACTIVE),
                          "--pwhash-memlimit", std::to_string(crypto_pwhash_MEMLIMIT_INTERACTIVE)},
                         db);
    if (!server.start()) {
        std::printf("the server did not start:\n%s\n", server.log().c_str());
        return;
    }
    const auto tokens = register_accounts(server.port(), 2, "storm_");
    std::atomic<int> next{0};
    std::atomic<bool> guessing{true};
    std::vector<double> latencies;
    std::thread reader([&] {
        httplib::Client client("127.0.0.1", server.port());
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
        while (guessing) {
            const auto t0 = Clock::now();
            client.Post("/userInfo", {{"Authorization", "JWT " + tokens[1]}}, "{}", "application/json");
            latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    });
    std::vector<std::thread> guessers;
    const auto t0 = Clock::now();
    for (int g = 0; g < 20; ++g) {
        guessers.emplace_back([&] {
            httplib::Client client("127.0.0.1", server.port());
            for (int i = next++; i < 200; i = next++) {
                const nlohmann::json body = {{"username", "storm_0"},
                                             {"password", "guess" + std::to_string(i)}};
                client.Post("/register", body.dump(), "application/json");
            }
        });
    }
    for (auto& t : guessers) t.join();
    const double storm_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    guessing = false;
    reader.join();
    const std::string log = server.log();
    const auto count = [&](const char* what) {
        int n = 0;
        for (std::size_t at = 0; (at = log.find(what, at)) != std::string::npos; ++at) ++n;
        return n;
    };
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) return;
    std::printf(
        "%-22s 200 guesses in %.0f ms: %d hashed, %d busy, %d throttled; /userInfo meanwhile: %zu"
        " requests, p50 %.0f us, p99 %.0f us (target p99 < 50000)\n",
        config.c_str(), storm_ms, count("wrong password"), count("hashing busy"), count("throttled"),
        latencies.size(), latencies[latencies.size() / 2],
        latencies[static_cast<std::size_t>(0.99 * static_cast<double>(latencies.size() - 1))]);
    std::fflush(stdout);
}

// 2,000 slow connections from 100 loopback addresses (20 each, each with part of a request) against
// the shipped limits (1,024 connections, 32 per address), while a player from another address
// reads "/userInfo" on a fresh connection each time; the player's latency is the figure (the
// target is a p99 under 50 ms).
void slow_connection_storm(const std::string& config, const std::string& db) {
    FixtureSettings settings = open_settings();
    settings.server["max_connections"] = "1024";
    settings.server["max_connections_per_address"] = "32";
    settings.server["request_deadline_seconds"] = "60";
    ServerProcess server(settings, {}, db);
    if (!server.start()) {
        std::printf("the server did not start:\n%s\n", server.log().c_str());
        return;
    }
    const auto tokens = register_accounts(server.port(), 1, "crowd_");
    std::vector<int> slow;
    for (int i = 0; i < 2000; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{}, remote{};
        local.sin_family = remote.sin_family = AF_INET;
        ::inet_pton(AF_INET, ("127.0.5." + std::to_string(i % 100 + 1)).c_str(), &local.sin_addr);
        ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        remote.sin_port = htons(static_cast<std::uint16_t>(server.port()));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
            ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0) {
            static constexpr char kPartial[] = "POST /userInfo HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n";
            (void)::send(fd, kPartial, sizeof kPartial - 1, MSG_NOSIGNAL);
        }
        slow.push_back(fd);
    }
    std::vector<double> latencies;
    int refused = 0;
    const auto until = Clock::now() + std::chrono::duration<double>(2 * g_seconds);
    while (Clock::now() < until) {
        httplib::Client client("127.0.0.1", server.port());
        client.set_tcp_nodelay(true);
        const auto t0 = Clock::now();
        const auto res =
            client.Post("/userInfo", {{"Authorization", "JWT " + tokens[0]}}, "{}", "application/json");
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (!res || res->status != 200) ++refused;
    }
    for (int fd : slow) ::close(fd);
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) return;
    std::printf(
        "%-22s 2,000 slow connections from 100 addresses: /userInfo on fresh connections meanwhile: %zu"
        " requests, %d not answered 200, p50 %.0f us, p99 %.0f us (target p99 < 50000)\n",
        config.c_str(), latencies.size(), refused, latencies[latencies.size() / 2],
        latencies[static_cast<std::size_t>(0.99 * static_cast<double>(latencies.size() - 1))]);
    std::fflush(stdout);
}

// Starts `count` servers over `db` (empty: one SQLite file) sharing one key; empty on failure.
std::vector<std::unique_ptr<ServerProcess>> start_servers(int count, const std::string& db) {
    std::vector<std::unique_ptr<ServerProcess>> servers;
    for (int i = 0; i < count; ++i) {
        const auto key = servers.empty() ? std::filesystem::path() : servers.front()->key_file();
        servers.push_back(std::make_unique<ServerProcess>(
            open_settings(), std::vector<std::string>{"--threads", "16"}, db, key));
        if (!servers.back()->start()) {
            std::printf("the server did not start:\n%s\n", servers.back()->log().c_str());
            return {};
        }
    }
    return servers;
}

std::vector<int> ports_of(const std::vector<std::unique_ptr<ServerProcess>>& servers) {
    std::vector<int> ports;
    for (const auto& s : servers) ports.push_back(s->port());
    return ports;
}

}  // namespace

int main(int argc, char** argv) {
    std::string only;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--seconds") g_seconds = std::max(0.2, std::atof(argv[i + 1]));
        if (std::string(argv[i]) == "--only") only = argv[i + 1];
    }
    if (sodium_init() < 0) return 1;

    // The bare echo server: cpp-httplib with a thread for every client, the best case for it.
    httplib::Server echo;
    echo.new_task_queue = [] { return new httplib::ThreadPool(64); };
    echo.set_tcp_nodelay(true);
    echo.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.body, "application/json");
    });
    const int echo_port = echo.bind_to_any_port("127.0.0.1");
    std::thread echo_thread([&] { echo.listen_after_bind(); });
    const std::string echo_body = proof_body(30, 0);
    for (int clients : kClientCounts) {
        g_echo[clients] = load(
            {echo_port}, clients,
            [&](int, long) {
                return std::pair{echo_body, httplib::Headers{}};
            },
            "/echo", [](const httplib::Result& res) { return res && res->status == 200; });
        print_row({"echo (cpp-httplib)", "/echo", clients, g_echo[clients]});
    }
    echo.stop();
    echo_thread.join();

    if (only.empty() || only == "sqlite") {
        auto servers = start_servers(1, "");
        if (servers.empty()) return 1;
        measure("sqlite, 1 instance", ports_of(servers));
        guessing_storm("sqlite, 1 instance", "");
        slow_connection_storm("sqlite, 1 instance", "");
    }
    if (only.empty() || only == "postgres") {
        PgCluster pg;
        if (!pg.running()) {
            std::printf("PostgreSQL did not start: %s\n", pg.error().c_str());
            return 1;
        }
        for (int instances : {1, 3}) {
            const std::string db = pg.create_database();
            auto servers = start_servers(instances, db);
            if (servers.empty()) return 1;
            measure("postgres, " + std::to_string(instances) + " instance" + (instances > 1 ? "s" : ""),
                    ports_of(servers));
        }
        guessing_storm("postgres, 1 instance", pg.create_database());
        slow_connection_storm("postgres, 1 instance", pg.create_database());
    }

    // The targets: "/userInfo" at 8 clients against the echo server, and three PostgreSQL
    // instances against one for "/rewardPoint".
    const auto find = [&](const std::string& config, const std::string& endpoint, int clients) {
        for (const auto& r : g_rows)
            if (r.config == config && r.endpoint == endpoint && r.clients == clients)
                return r.result.per_second;
        return 0.0;
    };
    std::printf("\n");
    for (const char* config : {"sqlite, 1 instance", "postgres, 1 instance"}) {
        if (const double v = find(config, "/userInfo", 8); v > 0)
            std::printf("%s: /userInfo at 8 clients = %.2fx echo (target 0.5)\n", config,
                        v / g_echo[8].per_second);
    }
    for (int clients : kClientCounts) {
        const double one = find("postgres, 1 instance", "/rewardPoint", clients);
        const double three = find("postgres, 3 instances", "/rewardPoint", clients);
        if (one > 0 && three > 0)
            std::printf("postgres /rewardPoint at %d clients: 3 instances = %.2fx 1 instance (target 2)\n",
                        clients, three / one);
    }
    return 0;
}

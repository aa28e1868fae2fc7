// Loopback load on "/rewardPoint": a real busline-server process, many pre-registered accounts
// (every request carries a fresh valid proof, so each one is a real credit transaction, not a
// replay refusal), C concurrent keep-alive clients. Reports requests per second and the p50/p99
// latency of single requests in microseconds.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "game/reward/RewardProof.hpp"
#include "server_process.hpp"

namespace {

using busline::reward::ProofConstants;
using busline::reward::testing::ServerProcess;

const ProofConstants kProof = {7919, 104729, 86400, 4099, 1299709};  // FixtureSettings' constants
constexpr int kBatch = 400;                                          // requests per benchmark iteration
constexpr int kIterations = 10;  // bounded: kBatch * kIterations requests per concurrency level

ServerProcess& server() {
    static ServerProcess* process = [] {
        auto* p = new ServerProcess();
        if (!p->start()) {
            fprintf(stderr, "bench_reward_server: the server did not start:\n%s\n", p->log().c_str());
            std::exit(1);
        }
        return p;
    }();
    return *process;
}

std::vector<std::string> register_accounts(int count, const std::string& prefix) {
    std::vector<std::string> tokens(count);
    std::vector<std::thread> threads;
    constexpr int kWorkers = 8;
    for (int w = 0; w < kWorkers; ++w) {
        threads.emplace_back([&, w] {
            httplib::Client client("127.0.0.1", server().port());
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);  // as libcurl does; else Nagle and delayed ACKs add 40 ms
            for (int i = w; i < count; i += kWorkers) {
                const nlohmann::json body = {{"username", prefix + std::to_string(i)}, {"password", "bench"}};
                const auto res = client.Post("/register", body.dump(), "application/json");
                if (res) tokens[i] = nlohmann::json::parse(res->body).value("token", "");
            }
        });
    }
    for (auto& t : threads) t.join();
    return tokens;
}

std::string proof_body(std::int32_t point) {
    const auto now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return nlohmann::ordered_json{{"username", ""},
                                  {"password", ""},
                                  {"wallet", ""},
                                  {"memo", ""},
                                  {"score", 0},
                                  {"point", point},
                                  {"lastClaimed", 0},
                                  {"sepo", busline::reward::proof_sepo(point, kProof)},
                                  {"seti", busline::reward::proof_seti(now, kProof)},
                                  {"textInfo", ""},
                                  {"initPoint", 0}}
        .dump();
}

void BM_RewardPoint(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    // One account per request: a proof is good for one credit per account and second.
    const auto tokens = register_accounts(kBatch * kIterations, "bench" + std::to_string(clients) + "_");
    if (std::any_of(tokens.begin(), tokens.end(), [](const std::string& t) { return t.empty(); })) {
        state.SkipWithError("registration failed");
        return;
    }
    std::vector<double> latencies_us;
    latencies_us.reserve(tokens.size());
    std::mutex latencies_mutex;
    std::atomic<long> failures{0};
    std::size_t next_account = 0;
    double seconds = 0;

    for (auto _ : state) {
        std::atomic<int> cursor{0};
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&] {
                httplib::Client client("127.0.0.1", server().port());
                client.set_keep_alive(true);
                client.set_tcp_nodelay(true);  // as libcurl does; else Nagle and delayed ACKs add 40 ms
                std::vector<double> mine;
                for (int i = cursor++; i < kBatch; i = cursor++) {
                    const std::string auth = "JWT " + tokens[next_account + i];
                    const auto t0 = std::chrono::steady_clock::now();
                    const auto res = client.Post("/rewardPoint", {{"Authorization", auth}}, proof_body(30),
                                                 "application/json");
                    const auto t1 = std::chrono::steady_clock::now();
                    if (!res || res->status != 200 || res->body.find("\"success\"") == std::string::npos)
                        ++failures;
                    mine.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
                }
                std::lock_guard lock(latencies_mutex);
                latencies_us.insert(latencies_us.end(), mine.begin(), mine.end());
            });
        }
        for (auto& t : threads) t.join();
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        next_account += kBatch;
    }
    if (failures > 0) state.SkipWithError("some credits were refused");
    std::sort(latencies_us.begin(), latencies_us.end());
    const auto at = [&](double q) {
        return latencies_us[static_cast<std::size_t>(q * (latencies_us.size() - 1))];
    };
    if (latencies_us.empty() || seconds <= 0) return;
    state.counters["req_per_s"] = static_cast<double>(latencies_us.size()) / seconds;
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["clients"] = clients;
}
BENCHMARK(BM_RewardPoint)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(kIterations)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The server as an operator runs it: the admin port's health, readiness and metrics, and a stop
// on SIGTERM under load that answers what is in flight and loses no acknowledged credit. Each
// runs on both stores.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "raw_socket.hpp"
#include "server_fixture.hpp"

namespace busline::reward {
namespace {

using namespace busline::reward::testing;

// Drives a running server process from outside, through HTTP, a raw socket, a signal, its log and
// its database. One test sends a known mix of requests to the players' port and then matches exact
// counter values on the admin port, so a request added there changes the expected numbers. The
// other holds one request half sent while eight threads post credits, sends SIGTERM, completes the
// held request and compares the credits seen as acknowledged with the rows stored. Both start the
// server first and then sign up accounts, whose tokens the later requests carry.
class Operations : public StoreTest {};

// No response at all gives status -1 and an empty body, so a caller that passes status can tell a
// failed request from an empty answer.
std::string admin_get(int port, const std::string& path, int* status = nullptr) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    const auto res = client.Get(path);
    if (status) *status = res ? res->status : -1;
    return res ? res->body : std::string();
}

TEST_P(Operations, TheAdminPortShowsHealthReadinessAndMetrics) {
    start_server();
    const int admin = server().admin_port();
    ASSERT_GT(admin, 0) << server().log();
    const std::string token = sign_up("watched", "pw").token();
    ASSERT_FALSE(token.empty());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(post("/userInfo", {}, token).http, 200);
    // A refused claim is still HTTP 200 with a failed status in its body, so this one and the next
    // both count under status 200, giving the 2 expected below. The refusal label says N instead
    // of 45.
    EXPECT_EQ(post("/rewardPoint", proof_for(45, unix_now()), token).status(), "failed");
    EXPECT_EQ(post("/rewardPoint", proof_for(30, unix_now()), token).status(), "success");
    EXPECT_EQ(post("/userInfo", {}, "forged").http, 401);

    int status = 0;
    EXPECT_EQ(admin_get(admin, "/healthz", &status), "ok\n");
    EXPECT_EQ(status, 200);
    admin_get(admin, "/readyz", &status);
    EXPECT_EQ(status, 200);
    const std::string metrics = admin_get(admin, "/metrics", &status);
    EXPECT_EQ(status, 200);
    for (const char* line : {
             R"(busline_requests_total{route="/userInfo",status="200"} 3)",
             R"(busline_requests_total{route="/userInfo",status="401"} 1)",
             R"(busline_requests_total{route="/rewardPoint",status="200"} 2)",
             R"(busline_request_duration_seconds_bucket{route="/userInfo",status="200",le="+Inf"} 3)",
             R"(busline_request_duration_seconds_count{route="/register",status="200"} 1)",
             R"(busline_refusals_total{reason="point N is no level's reward"} 1)",
             "# TYPE busline_request_duration_seconds histogram",
             "busline_store_errors_total 0",
             "busline_store_retries_total 0",
             "busline_requests_in_flight ",
         }) {
        EXPECT_NE(metrics.find(line), std::string::npos) << line << "\n" << metrics;
    }
    // Cumulative buckets: each one at least the one before.
    std::int64_t previous = 0;
    std::istringstream lines(metrics);
    for (std::string l; std::getline(lines, l);) {
        // Keep to one route and status: another series has its own counts, and mixing them in
        // would break the rising order.
        if (l.rfind(R"(busline_request_duration_seconds_bucket{route="/userInfo",status="200")", 0) != 0)
            continue;
        const std::int64_t n = std::atoll(l.c_str() + l.rfind(' ') + 1);
        EXPECT_GE(n, previous) << l;
        previous = n;
    }
    // The last bucket holds all three requests. This also fails when no line matched, since
    // previous would still be 0.
    EXPECT_EQ(previous, 3);
    // The players' port has none of it.
    httplib::Client players("127.0.0.1", server().port());
    const auto res = players.Get("/metrics");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
}

// Tests done before the clock, so it runs at least once even when ms is 0, then again after each 5
// ms sleep.
template <class Predicate>
bool within(int ms, Predicate done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST_P(Operations, SigtermUnderLoadAnswersWhatIsInFlightAndLosesNoAcknowledgedCredit) {
    FixtureSettings settings;
    settings.server["shutdown_deadline_seconds"] = "20";
    start_server(settings);
    constexpr int kClients = 8;
    std::vector<std::string> tokens;
    std::vector<std::int64_t> ids;
    // Accounts 0 to 7 belong to the load clients and the last, index 8, to the half-sent request,
    // so its credit can't be confused with theirs. tokens and ids share the index.
    for (int i = 0; i < kClients + 1; ++i) {
        tokens.push_back(sign_up("loaded" + std::to_string(i), "pw").token());
        ASSERT_FALSE(tokens.back().empty());
        ids.push_back(account_id(tokens.back()));
    }

    // A request caught half-way: its head and half its body are in when the signal comes.
    const std::string body = proof_for(30, unix_now()).dump();
    const int slow = connect_to(server().port());
    ASSERT_GE(slow, 0);
    const std::string head =
        "POST /rewardPoint HTTP/1.1\r\nHost: x\r\nAuthorization: JWT " + tokens.back() +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    const std::string first_half = head + body.substr(0, body.size() / 2);
    ASSERT_EQ(::send(slow, first_half.data(), first_half.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(first_half.size()));

    // Load: each client credits its own account, one proof second after another, until the
    // server is gone; what was acknowledged is noted.
    std::mutex acked_mutex;
    std::set<std::pair<std::int64_t, std::int64_t>> acked;
    std::atomic<int> acknowledged{0};
    // If now is 1000, s runs from 750 to 1249: each proof of a client has its own second, and
    // eight clients have up to 4000 to send, far more than the 200 waited for below.
    const std::int64_t first_second = unix_now() - 250;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", server().port());
            client.set_keep_alive(true);
            client.set_read_timeout(30, 0);
            for (std::int64_t s = first_second; s < first_second + 500; ++s) {
                const auto res = client.Post("/rewardPoint", {{"Authorization", "JWT " + tokens[c]}},
                                             proof_for(30, s).dump(), "application/json");
                // Refused or cut: the server is stopping; a game would drop it too.
                if (!res) return;
                // HTTP 200 alone is not enough, as a refused claim gets it too; only a success in
                // the body counts as acknowledged.
                if (res->status == 200 && json::parse(res->body).value("status", "") == "success") {
                    std::lock_guard lock(acked_mutex);
                    acked.emplace(ids[c], s);
                    ++acknowledged;
                }
            }
        });
    }
    ASSERT_TRUE(within(20000, [&] { return acknowledged >= 200; }));
    ASSERT_EQ(::kill(server().pid(), SIGTERM), 0);
    // The second half must wait for this log line: sent sooner, the request could finish before
    // the stop began and would show nothing about it.
    ASSERT_TRUE(within(10000, [&] { return server().log().find("stopping:") != std::string::npos; }));

    // The request in flight is finished and answered, and told the connection closes.
    const std::string second_half = body.substr(body.size() / 2);
    ASSERT_EQ(::send(slow, second_half.data(), second_half.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(second_half.size()));
    std::string answer;
    char buffer[4096];
    for (;;) {
        pollfd p{slow, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        const ssize_t n = ::recv(slow, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(slow);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    EXPECT_NE(answer.find(R"("status":"success")"), std::string::npos) << answer;

    // acked is read below without its mutex, so every client thread must have ended first.
    for (auto& t : clients) t.join();
    EXPECT_EQ(server().stop(), 0) << server().log();
    // Every acknowledged credit is in the ledger.
    std::set<std::pair<std::int64_t, std::int64_t>> stored;
    for (const auto& row : query("SELECT account_id, proof_second FROM credits"))
        stored.emplace(row[0], row[1]);
    std::size_t missing = 0;
    // Checked one way only: a credit may be stored although its answer never reached the client,
    // so extra rows are no error. With 230 acknowledged, at least 231 rows are expected below.
    for (const auto& credit : acked) missing += stored.count(credit) == 0 ? 1 : 0;
    EXPECT_EQ(missing, 0u) << acked.size() << " acknowledged, " << stored.size() << " stored";
    EXPECT_GE(stored.size(), acked.size() + 1);  // and the one in flight
    EXPECT_NE(server().log().find(R"("message":"stopped")"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Stores, Operations, ::testing::Values(Store::Sqlite, Store::Postgres), store_name);

}  // namespace
}  // namespace busline::reward

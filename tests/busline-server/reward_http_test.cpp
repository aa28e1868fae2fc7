// The server's HTTP layer on the wire: strict framing (a request whose length is in doubt is
// refused at once, before any deadline), a body budget that holds for chunked bodies as for
// Content-Length, thousands of slow connections and a storm of guesses that cost another player
// nothing, and a port that is already taken. Each runs on both stores.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "raw_socket.hpp"
#include "server_fixture.hpp"

namespace busline::reward {
namespace {

using namespace busline::reward::testing;

class HttpLayer : public StoreTest {};

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Everything the server sends until it closes, or until `ms` passed (then `closed` is false).
std::string read_until_closed(int fd, int ms, bool* closed = nullptr) {
    std::string out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            if (closed) *closed = true;
            return out;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    if (closed) *closed = false;
    return out;
}

// The status codes of the answers in `wire`, in order.
std::vector<int> statuses(const std::string& wire) {
    std::vector<int> out;
    for (std::size_t at = 0; (at = wire.find("HTTP/1.1 ", at)) != std::string::npos; at += 9)
        out.push_back(std::atoi(wire.c_str() + at + 9));
    return out;
}

std::string user_info_body() { return Model{}.dump(); }

TEST_P(HttpLayer, RequestsWhoseLengthIsInDoubtAreRefusedAtOnce) {
    FixtureSettings settings;
    // Far longer than the test waits: an answer that comes only when the deadline closes the
    // connection fails the test.
    settings.server["request_deadline_seconds"] = "60";
    start_server(settings);
    const std::string head = "POST /userInfo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
    std::string many_fields = "POST /userInfo HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 20000; ++i) many_fields += "X-F" + std::to_string(i) + ": v\r\n";
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"two different lengths", head + "Content-Length: 2\r\nContent-Length: 4\r\n\r\n{}", 400},
        {"two equal lengths", head + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", 400},
        {"a length list", head + "Content-Length: 2, 2\r\n\r\n{}", 400},
        {"a signed length", head + "Content-Length: +2\r\n\r\n{}", 400},
        {"a negative length", head + "Content-Length: -1\r\n\r\n", 400},
        {"a length past 64 bits", head + "Content-Length: 99999999999999999999999\r\n\r\n", 400},
        {"a length over the budget", head + "Content-Length: 1000000\r\n\r\n", 413},
        {"white space before the colon", head + "Content-Length : 2\r\n\r\n{}", 400},
        {"a folded field", head + "X-Long: a\r\n b\r\nContent-Length: 2\r\n\r\n{}", 400},
        {"a bare LF", "POST /userInfo HTTP/1.1\nHost: x\nContent-Length: 2\n\n{}", 400},
        {"a bare CR", "POST /userInfo HTTP/1.1\rHost: x\r\n\r\n", 400},
        {"no Host", "POST /userInfo HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", 400},
        {"two Hosts", head + "Host: y\r\nContent-Length: 2\r\n\r\n{}", 400},
        {"a length beside chunked",
         head + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 400},
        {"chunked, identity", head + "Transfer-Encoding: chunked, identity\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 400},
        {"chunked twice", head + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         400},
        {"an unknown coding before chunked", head + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501},
        {"a chunk size that is not hex", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n",
         400},
        {"a chunk longer than its size", head + "Transfer-Encoding: chunked\r\n\r\n1\r\n{}\r\n0\r\n\r\n",
         400},
        {"a chunk over the budget", head + "Transfer-Encoding: chunked\r\n\r\n100000\r\n", 413},
        {"chunks summing over the budget",
         head + "Transfer-Encoding: chunked\r\n\r\n" +
             [] {
                 std::string chunks;
                 for (int i = 0; i < 20; ++i) chunks += "400\r\n" + std::string(1024, ' ') + "\r\n";
                 return chunks;
             }(),
         413},
        {"20,000 header fields", many_fields, 431},
        {"HTTP/2.0", "POST /userInfo HTTP/2.0\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}", 505},
        {"a request line with two spaces", "POST  /userInfo HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"an expectation other than 100-continue", head + "Expect: magic\r\nContent-Length: 2\r\n\r\n{}",
         417},
    };
    for (const auto& c : cases) {
        const int fd = connect_to(server().port());
        ASSERT_GE(fd, 0);
        // The head alone may be refused before the rest is sent: a failed send is fine.
        (void)send_all(fd, c.request);
        bool closed = false;
        const std::string wire = read_until_closed(fd, 10000, &closed);
        ::close(fd);
        EXPECT_TRUE(closed) << c.what << ": the connection stays open after the refusal";
        EXPECT_EQ(statuses(wire), std::vector<int>{c.status}) << c.what << "\n" << wire;
        if (c.status != 431) {
            const auto body = json::parse(wire.substr(wire.find("\r\n\r\n") + 4), nullptr, false);
            EXPECT_EQ(body.value("status", ""), "failed") << c.what << "\n" << wire;
        }
    }
    // Every refusal is one log line naming its reason.
    const std::string log = server().log();
    EXPECT_NE(log.find(R"("status":400,"outcome":"refused: two Content-Length fields)"), std::string::npos)
        << log;
    EXPECT_NE(log.find(R"("status":400,"outcome":"refused: Content-Length with Transfer-Encoding)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(R"("status":413,"outcome":"refused: chunked body over the budget)"), std::string::npos)
        << log;
    // The server is unharmed.
    const std::string token = sign_up("after", "pw").token();
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(post("/userInfo", {}, token).http, 200);
}

TEST_P(HttpLayer, ChunkedPipelinedAndContinuedRequestsAreServed) {
    start_server();
    const std::string token = sign_up("chunky", "pw", 120).token();
    ASSERT_FALSE(token.empty());
    const std::string body = user_info_body();
    const std::string head = "POST /userInfo HTTP/1.1\r\nHost: x\r\nAuthorization: JWT " + token +
                             "\r\nContent-Type: application/json\r\n";
    // A chunked body in three chunks with an extension and a trailer, then two requests sent in
    // one write (the second closes), all on one connection.
    const std::string a = body.substr(0, 10), b = body.substr(10, 30), rest = body.substr(40);
    std::string wire = head + "Transfer-Encoding: chunked\r\n\r\n";
    for (const std::string* piece : {&a, &b, &rest}) {
        char size[16];
        std::snprintf(size, sizeof size, "%zx", piece->size());
        wire += std::string(size) + (piece == &b ? ";note=x" : "") + "\r\n" + *piece + "\r\n";
    }
    wire += "0\r\nX-Trailer: t\r\n\r\n";
    wire += head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    wire += head + "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const int fd = connect_to(server().port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_all(fd, wire));
    bool closed = false;
    const std::string answers = read_until_closed(fd, 10000, &closed);
    ::close(fd);
    EXPECT_TRUE(closed);
    EXPECT_EQ(statuses(answers), (std::vector<int>{200, 200, 200})) << answers;
    std::size_t scores = 0;
    for (std::size_t at = 0; (at = answers.find("\"score\":120", at)) != std::string::npos; ++at) ++scores;
    EXPECT_EQ(scores, 3u) << answers;

    // Expect: 100-continue gets the interim answer before the body is sent.
    const int fd2 = connect_to(server().port());
    ASSERT_GE(fd2, 0);
    ASSERT_TRUE(send_all(fd2, head + "Expect: 100-continue\r\nConnection: close\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n"));
    std::string interim;
    char buffer[256];
    while (interim.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd2, POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 10000), 0) << "no 100 Continue";
        const ssize_t n = ::recv(fd2, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        interim.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(interim.rfind("HTTP/1.1 100 Continue\r\n\r\n", 0), 0u) << interim;
    ASSERT_TRUE(send_all(fd2, body));
    const std::string final_answer = interim + read_until_closed(fd2, 10000);
    ::close(fd2);
    EXPECT_EQ(statuses(final_answer), (std::vector<int>{100, 200})) << final_answer;
}

TEST_P(HttpLayer, RoutesAndConnectionsAreHandledAsClientsExpect) {
    FixtureSettings settings;
    settings.server["keep_alive_requests"] = "3";
    start_server(settings);
    const std::string token = sign_up("router", "pw", 60).token();
    ASSERT_FALSE(token.empty());
    const std::string body = user_info_body();
    const auto request = [&](const std::string& line, const std::string& extra = "") {
        return line + "\r\nHost: x\r\nAuthorization: JWT " + token + "\r\n" + extra +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    struct Case {
        const char* what;
        std::string request;
        int status;
        bool closes;      // the server ends the connection after answering
        bool score_body;  // the answer is the account (else a failed JSON reply, or none for HEAD)
    };
    const Case cases[] = {
        {"a query string", request("POST /userInfo?from=game HTTP/1.1"), 200, false, true},
        {"a percent-escaped path", request("POST /user%49nfo HTTP/1.1"), 200, false, true},
        {"Connection: close, any case", request("POST /userInfo HTTP/1.1", "Connection: Close\r\n"), 200,
         true, true},
        {"HTTP/1.0", request("POST /userInfo HTTP/1.0"), 200, true, true},
        {"HTTP/1.0 keep-alive", request("POST /userInfo HTTP/1.0", "Connection: keep-alive\r\n"), 200, false,
         true},
        {"GET of an endpoint", request("GET /userInfo HTTP/1.1"), 404, false, false},
        {"an unknown path", request("POST /userInfo/ HTTP/1.1"), 404, false, false},
        {"a method HTTP does not know", request("BREW /userInfo HTTP/1.1"), 400, false, false},
        {"HEAD of an endpoint", request("HEAD /userInfo HTTP/1.1"), 404, false, false},
    };
    // Each request is followed on its connection by one that closes it: a second answer shows the
    // connection was kept alive, none that it was not.
    const std::string closing = request("POST /userInfo HTTP/1.1", "Connection: close\r\n");
    for (const auto& c : cases) {
        const int fd = connect_to(server().port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_all(fd, c.request + closing));
        bool closed = false;
        const std::string wire = read_until_closed(fd, 5000, &closed);
        ::close(fd);
        EXPECT_TRUE(closed) << c.what;
        EXPECT_EQ(statuses(wire), c.closes ? std::vector<int>{c.status} : (std::vector<int>{c.status, 200}))
            << c.what << "\n"
            << wire;
        const std::size_t head_end = std::min(wire.size(), wire.find("\r\n\r\n") + 4);
        const std::string head = wire.substr(0, head_end);
        EXPECT_NE(head.find(c.closes ? "Connection: close\r\n" : "Keep-Alive: timeout="), std::string::npos)
            << c.what << "\n"
            << wire;
        const std::string payload = wire.substr(head_end, wire.find("HTTP/1.1 ", head_end) - head_end);
        if (c.score_body) {
            EXPECT_NE(payload.find("\"score\":60"), std::string::npos) << c.what << "\n" << wire;
        } else if (c.request.rfind("HEAD", 0) == 0) {
            EXPECT_EQ(payload, "") << c.what;
        } else {
            EXPECT_EQ(json::parse(payload, nullptr, false).value("status", ""), "failed") << c.what << "\n"
                                                                                          << wire;
        }
    }
    // A kept-alive connection ends after keep_alive_requests: the last answer says so.
    const int fd = connect_to(server().port());
    ASSERT_GE(fd, 0);
    const std::string one = request("POST /userInfo HTTP/1.1");
    ASSERT_TRUE(send_all(fd, one + one + one + one));
    bool closed = false;
    const std::string wire = read_until_closed(fd, 5000, &closed);
    ::close(fd);
    EXPECT_TRUE(closed);
    EXPECT_EQ(statuses(wire), (std::vector<int>{200, 200, 200})) << wire;
    EXPECT_NE(wire.find("Keep-Alive: timeout=5, max=1\r\n"), std::string::npos) << wire;
    EXPECT_EQ(wire.rfind("Connection: close"), wire.find("Connection: close")) << wire;
}

std::int64_t status_kb(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::atoll(line.c_str() + key.size() + 1);
    }
    return -1;
}

TEST_P(HttpLayer, ParallelHugeChunkedBodiesCostTheServerNoMemory) {
    start_server();
    const std::string token = sign_up("steady", "pw").token();
    ASSERT_FALSE(token.empty());
    const std::int64_t before_kb = status_kb(server().pid(), "VmRSS");
    ASSERT_GT(before_kb, 0);

    // 16 clients at once, each trying to send 100 MB chunked in 64 KB chunks.
    constexpr int kClients = 16;
    constexpr std::size_t kChunk = 64 * 1024, kTotal = 100u * 1024 * 1024;
    std::atomic<int> refused{0};
    std::atomic<std::size_t> sent_total{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            const int fd = connect_to(server().port());
            if (fd < 0) return;
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", kChunk);
            const std::string chunk = std::string(size) + std::string(kChunk, 'x') + "\r\n";
            std::size_t sent = 0;
            if (send_all(fd, "POST /register HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n")) {
                while (sent < kTotal && send_all(fd, chunk)) sent += kChunk;
            }
            sent_total += sent;
            const std::string answer = read_until_closed(fd, 5000);
            if (statuses(answer) == std::vector<int>{413}) ++refused;
            ::close(fd);
        });
    }
    for (auto& t : clients) t.join();
    const std::int64_t peak_kb = status_kb(server().pid(), "VmHWM");
    const std::int64_t after_kb = status_kb(server().pid(), "VmRSS");
    // The peak since start-up, so this also bounds anything the bodies made the server hold
    // for a moment.
    EXPECT_LT(peak_kb - before_kb, 64 * 1024)
        << "RSS " << before_kb << " kB before, peak " << peak_kb << " kB, after " << after_kb << " kB";
    // Cut off near the budget, not after 100 MB each (the kernel's socket buffers hold the rest).
    EXPECT_LT(sent_total.load(), kClients * 16u * 1024 * 1024);
    // Most clients read the 413 before the close (a reset may beat a few of them to it).
    EXPECT_GE(refused.load(), kClients / 2);
    EXPECT_EQ(post("/userInfo", {}, token).http, 200);
}

using Ms = std::chrono::duration<double, std::milli>;

// A player held behind the abusers waits for their hashes or their timeouts: seconds. Served beside
// them, a request takes a few ms on a quiet machine (the benchmark's figure, under 50 ms) and stays
// far under this bound on a loaded one, so the bound tells the two apart without timing the box.
constexpr double kServedBesideMs = 1000;

double p99(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

// Raises this program's open-file limit to at least `wanted`; false when the hard limit is lower.
bool have_descriptors(rlim_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur >= wanted) return true;
    if (limit.rlim_max < wanted) return false;
    limit.rlim_cur = wanted;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// One whole request on a connection of its own from `source`; the answer's status, or 0.
int exchange_from(const std::string& source, int port, const std::string& request) {
    const int fd = connect_from(source, port);
    if (fd < 0) return 0;
    std::string answer;
    if (send_all(fd, request)) answer = read_until_closed(fd, 10000);
    ::close(fd);
    const auto got = statuses(answer);
    return got.empty() ? 0 : got.front();
}

std::string user_info_request(const std::string& token) {
    const std::string body = user_info_body();
    return "POST /userInfo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAuthorization: JWT " + token +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

TEST_P(HttpLayer, ThousandsOfSlowConnectionsCostNoThreadsAndDelayNoPlayer) {
    constexpr int kSlow = 2000, kAddresses = 100, kPlayerRequests = 200;
    if (!have_descriptors(kSlow + 512)) GTEST_SKIP() << "cannot raise RLIMIT_NOFILE to " << kSlow + 512;
    FixtureSettings settings;
    // The shipped caps: 1,024 connections, 32 per address. The slow ones stay for the whole test.
    settings.server["max_connections"] = "1024";
    settings.server["max_connections_per_address"] = "32";
    settings.server["request_deadline_seconds"] = "60";
    start_server(settings);
    const std::string token = sign_up("crowded", "pw").token();
    ASSERT_FALSE(token.empty());
    const std::int64_t threads_before = status_kb(server().pid(), "Threads");
    const std::int64_t rss_before = status_kb(server().pid(), "VmRSS");

    // 2,000 connections from 100 addresses, each holding part of a request: twice what the
    // server holds. The server sheds the newest of whoever holds the most to stay at its cap.
    std::vector<int> slow;
    for (int i = 0; i < kSlow; ++i) {
        const int fd = connect_from("127.0.0." + std::to_string(10 + i % kAddresses), server().port());
        ASSERT_GE(fd, 0) << "connection " << i;
        const std::string partial = "POST /userInfo HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n";
        (void)::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL);
        slow.push_back(fd);
    }
    // Wait (bounded) until the server has taken the flood in: the ones over its cap closed.
    std::vector<bool> gone(slow.size(), false);
    int closed = 0;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         closed < kSlow - 1024 && std::chrono::steady_clock::now() < until;) {
        std::vector<pollfd> open;
        std::vector<std::size_t> index;
        for (std::size_t k = 0; k < slow.size(); ++k) {
            if (!gone[k]) open.push_back({slow[k], POLLIN, 0}), index.push_back(k);
        }
        if (::poll(open.data(), open.size(), 100) <= 0) continue;
        for (std::size_t j = 0; j < open.size(); ++j) {
            if (open[j].revents == 0) continue;
            char sink[256];
            ssize_t n;
            while ((n = ::recv(open[j].fd, sink, sizeof sink, MSG_DONTWAIT)) > 0) {
            }
            if (n == 0 || (n < 0 && errno != EAGAIN)) gone[index[j]] = true, ++closed;
        }
    }
    EXPECT_GE(closed, kSlow - 1024);

    // A player on a fresh connection for every request, while the slow ones trickle a byte now
    // and then, each with room made for it at once.
    std::atomic<bool> playing{true};
    std::thread trickle([&] {
        while (playing) {
            for (std::size_t k = 0; k < slow.size() && playing; ++k)
                if (!gone[k]) (void)::send(slow[k], "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const std::string request = user_info_request(token);
    std::vector<double> latencies;
    std::vector<int> answers;
    std::int64_t threads_during = 0;
    for (int i = 0; i < kPlayerRequests; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        answers.push_back(exchange_from("127.0.200.1", server().port(), request));
        latencies.push_back(Ms(std::chrono::steady_clock::now() - t0).count());
        threads_during = std::max(threads_during, status_kb(server().pid(), "Threads"));
    }
    playing = false;
    trickle.join();
    const std::int64_t rss_during = status_kb(server().pid(), "VmRSS");
    for (int fd : slow) ::close(fd);

    EXPECT_EQ(std::count(answers.begin(), answers.end(), 200), kPlayerRequests);
    EXPECT_LT(p99(latencies), kServedBesideMs) << "p99 of " << latencies.size() << " /userInfo requests";
    std::printf("player /userInfo p99 %.1f ms over %zu requests\n", p99(latencies), latencies.size());
    // No thread per connection, and a few kB each at most: about 1,000 held here.
    EXPECT_LT(threads_during - threads_before, 16) << threads_before << " threads before";
    EXPECT_LT(rss_during - rss_before, 16 * 1024) << rss_before << " kB before";
}

TEST_P(HttpLayer, ConcurrentGuessesFromOneAddressDelayNoOtherAddress) {
    constexpr int kGuesses = 200;
    if (!have_descriptors(kGuesses + 512)) GTEST_SKIP() << "cannot raise RLIMIT_NOFILE";
    FixtureSettings settings;
    // The real Argon2id cost and the shipped hashing pool. (libsodium maps and faults in fresh
    // memory for every hash: on a host short of free memory, seven at once stalled the whole server
    // process, whatever its HTTP layer, while the kernel reclaimed 450 MB; the pool is two.)
    start_server(settings, 1,
                 {"--pwhash-opslimit", std::to_string(crypto_pwhash_OPSLIMIT_INTERACTIVE),
                  "--pwhash-memlimit", std::to_string(crypto_pwhash_MEMLIMIT_INTERACTIVE)});
    ASSERT_FALSE(sign_up("victim", "the-real-password").token().empty());
    const std::string reader = sign_up("reader", "reader-pw").token();
    ASSERT_FALSE(reader.empty());

    // 200 guesses at once, each on its own connection from one address, sent before any is read.
    std::vector<int> guesses;
    for (int i = 0; i < kGuesses; ++i) {
        Model m;
        m.username = "victim";
        m.password = "guess-" + std::to_string(i);
        const std::string body = m.dump();
        const int fd = connect_from("127.0.9.1", server().port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_all(fd,
                             "POST /register HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                             "Content-Type: application/json\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body));
        guesses.push_back(fd);
    }
    // Another address reads its account on one kept-alive connection until every guess is answered.
    std::atomic<bool> guessing{true};
    std::vector<double> latencies;
    int failures = 0;
    std::string first_failure;
    std::thread info([&] {
        const std::string body = user_info_body();
        const std::string request = "POST /userInfo HTTP/1.1\r\nHost: x\r\nAuthorization: JWT " + reader +
                                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        char buffer[4096];
        int fd = -1;
        while (guessing) {
            // A kept-alive connection, opened again when the server ends one (after its request cap).
            if (fd < 0) fd = connect_from("127.0.10.1", server().port());
            const auto t0 = std::chrono::steady_clock::now();
            std::string answer;
            // One answer: its head, then Content-Length bytes.
            std::size_t need = std::string::npos;
            if (fd >= 0 && send_all(fd, request)) {
                while (need == std::string::npos || answer.size() < need) {
                    pollfd p{fd, POLLIN, 0};
                    if (::poll(&p, 1, 10000) <= 0) break;
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    answer.append(buffer, static_cast<std::size_t>(n));
                    const auto end = answer.find("\r\n\r\n");
                    const auto length = answer.find("Content-Length: ");
                    if (end != std::string::npos && length != std::string::npos)
                        need = end + 4 + std::strtoul(answer.c_str() + length + 16, nullptr, 10);
                }
            }
            latencies.push_back(Ms(std::chrono::steady_clock::now() - t0).count());
            if (statuses(answer) != std::vector<int>{200} && failures++ == 0) first_failure = answer;
            if (answer.find("Connection: close") != std::string::npos || answer.size() < need) {
                ::close(fd);
                fd = -1;
            }
        }
        if (fd >= 0) ::close(fd);
    });
    int answered = 0;
    for (int fd : guesses) {
        const std::string answer = read_until_closed(fd, 60000);
        answered += statuses(answer).size() == 1 ? 1 : 0;
        ::close(fd);
    }
    guessing = false;
    info.join();

    EXPECT_EQ(answered, kGuesses);
    EXPECT_EQ(failures, 0) << first_failure;
    ASSERT_GE(latencies.size(), 20u) << "the guesses were answered before the reads could measure";
    EXPECT_LT(p99(latencies), kServedBesideMs) << "p99 of " << latencies.size() << " /userInfo requests";
    std::printf("player /userInfo p99 %.1f ms over %zu requests\n", p99(latencies), latencies.size());
}

int open_descriptors(pid_t pid) {
    int n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        ++n;
    return n;
}

TEST_P(HttpLayer, RunningOutOfDescriptorsPausesAcceptingUntilSomeAreFree) {
    FixtureSettings settings;
    settings.server["request_deadline_seconds"] = "60";
    start_server(settings);
    const std::string token = sign_up("patient", "pw").token();
    ASSERT_FALSE(token.empty());
    // Room for ten more descriptors in the server, then 40 clients holding part of a request.
    const pid_t pid = server().pid();
    const rlim_t room = static_cast<rlim_t>(open_descriptors(pid) + 10);
    rlimit tight{room, room};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &tight, nullptr), 0) << std::strerror(errno);
    std::vector<int> slow;
    for (int i = 0; i < 40; ++i) {
        const int fd = connect_to(server().port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_all(fd, "POST /userInfo HTTP/1.1\r\nHost: x\r\n"));
        slow.push_back(fd);
    }
    // Bounded wait for the server to say it cannot accept.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         server().log().find("accepting a connection failed") == std::string::npos &&
         std::chrono::steady_clock::now() < until;)
        (void)closed_within(slow.back(), 50);
    EXPECT_NE(server().log().find("accepting a connection failed: Too many open files"), std::string::npos)
        << server().log();
    // Once the slow ones go, the server accepts again: a player's request is answered.
    for (int fd : slow) ::close(fd);
    EXPECT_EQ(exchange_from("127.0.0.1", server().port(), user_info_request(token)), 200);
    EXPECT_EQ(post("/userInfo", {}, token).http, 200);
    // Once warned a second: a full table does not flood the log.
    std::size_t warnings = 0;
    const std::string log = server().log();
    for (std::size_t at = 0; (at = log.find("accepting a connection failed", at)) != std::string::npos; ++at)
        ++warnings;
    EXPECT_LE(warnings, 12u);
}

TEST_P(HttpLayer, APortInUseIsRefused) {
    start_server();
    const std::string port = std::to_string(server().port());
    ServerProcess second({}, {"--port", port}, server().db(), server().key_file());
    const auto code = second.run_until_exit();
    ASSERT_TRUE(code.has_value()) << "the second server kept running on a port in use\n" << second.log();
    EXPECT_NE(*code, 0);
    EXPECT_NE(second.log().find("cannot listen on 127.0.0.1:" + port + ": address already in use"),
              std::string::npos)
        << second.log();
    // The first server still has the port to itself.
    const std::string token = sign_up("first", "pw").token();
    EXPECT_FALSE(token.empty());
    EXPECT_EQ(post("/userInfo", {}, token).http, 200);
}

TEST(HttpLayerVersion, VersionIsPrinted) {
    ServerProcess probe({}, {"--version"});
    ASSERT_EQ(probe.run_until_exit(), std::optional<int>(0)) << probe.log();
    EXPECT_EQ(probe.log().rfind("busline-server ", 0), 0u) << probe.log();
}

INSTANTIATE_TEST_SUITE_P(Stores, HttpLayer, ::testing::Values(Store::Sqlite, Store::Postgres), store_name);

}  // namespace
}  // namespace busline::reward

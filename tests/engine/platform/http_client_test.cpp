/*
 * Exercises the HTTP client end to end against real servers on loopback ports, covering outcomes,
 * size limits, threading, malformed requests, redaction and certificate checks. A request only
 * queues work: its handler runs from poll(), so the tests drive the client with pumpUntil(),
 * mostly through exchange(), which also checks that one result arrives and none comes early.
 * LoopbackServer answers on its own threads and keeps what the echo route last received under a
 * mutex for the test thread to read. Redaction is tested as a plain function, without a server or
 * a client.
 */
#include "engine/platform/http_client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/engine/platform/platform_test_support.hpp"

using engine::HttpClient;
using engine::HttpHeaders;
using engine::HttpResult;
using engine::HttpSent;

namespace {

// Sizes the limit routes: 1u << 20 is 1048576, the same number the over-limit error text is
// expected to name.
constexpr std::size_t kMiB = 1u << 20;

// A real HTTP server on a free loopback port, run on its own thread for the test's lifetime.
class LoopbackServer {
  public:
    // Routes are registered before the listening thread starts, and the constructor returns only
    // once the server runs, so a test can send its first request at once.
    LoopbackServer() {
        server_.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            {
                // Handlers run on the server's threads while the test reads these fields from its
                // own. The lock ends before the reply is built, because only the stored copies are
                // shared.
                std::lock_guard lock(mutex_);
                lastBody_ = req.body;
                lastContentType_ = req.get_header_value("Content-Type");
                lastAuthorization_ = req.get_header_value("Authorization");
                lastExpect_ = req.get_header_value("Expect");
            }
            // dump() quotes and escapes the received body, so it is embedded as a JSON string: a
            // body of {} comes back as "echo":"{}".
            res.set_content(R"({"status":"success","echo":)" + nlohmann::json(req.body).dump() + "}",
                            "application/json");
        });
        // The status comes from the path, so /status/401 answers 401. The non-empty body matters:
        // the outcome table expects an empty one for the failing statuses, which shows that the
        // client drops it.
        server_.Post(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content(R"({"message":"refused"})", "application/json");
        });
        server_.Post("/redirect", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/target", 302);
            res.set_content("moved", "text/plain");
        });
        server_.Post("/target", [this](const httplib::Request&, httplib::Response& res) {
            ++targetHits;
            res.set_content("target", "text/plain");
        });
        server_.Post("/exactly-limit", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(kMiB, 'a'), "text/plain");
        });
        server_.Post("/over-limit", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(kMiB + 1, 'a'), "text/plain");
        });
        // No Content-Length: the client only learns the size while reading.
        server_.Post("/over-limit-chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
                // Chunks are 65536 bytes, so sixteen of them reach exactly 1048576. That offset is
                // not above the limit, so a seventeenth is sent, and the reply ends at 1114112
                // bytes, surely past the limit.
                if (offset > kMiB) {
                    sink.done();
                    return true;
                }
                std::string chunk(64 * 1024, 'b');
                // A failed write, for example after the client hangs up early, returns false and
                // ends the reply.
                return sink.write(chunk.data(), chunk.size());
            });
        });
        // Binding happens on the constructing thread, so port_ is set before the server thread
        // exists and url() needs no lock.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop() makes listen_after_bind() return, which lets join() finish. Destroying the thread
    // while still joinable would terminate the process.
    ~LoopbackServer() {
        server_.stop();
        thread_.join();
    }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    std::string lastBody() {
        std::lock_guard lock(mutex_);
        return lastBody_;
    }
    // The order is Content-Type, Authorization, Expect; a header the request did not carry reads
    // as empty text.
    std::vector<std::string> lastHeaders() {
        std::lock_guard lock(mutex_);
        return {lastContentType_, lastAuthorization_, lastExpect_};
    }
    // Atomic because the server's threads raise it while the test thread reads it.
    std::atomic<int> targetHits{0};

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    // Guards the four strings below, which the echo route writes together.
    std::mutex mutex_;
    std::string lastBody_, lastContentType_, lastAuthorization_, lastExpect_;
};

// Frames of the game loop: poll until `done`, sleeping a millisecond between frames. The cap only
// keeps a broken client from hanging the suite.
template <class Done>
bool pumpUntil(HttpClient& client, Done done) {
    // With a sleep of at least a millisecond each, 30000 frames give a reply no less than 30
    // seconds. The condition is tested right after poll(), so a result delivered in the last frame
    // still counts.
    for (int frame = 0; frame < 30000; ++frame) {
        client.poll();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Sends one request and returns the single result its handler received.
HttpResult exchange(HttpClient& client, const std::string& method, const std::string& url,
                    std::string body = "{}", HttpHeaders headers = {{"Content-Type", "application/json"}}) {
    // A vector rather than a single value, so that a second delivery can be counted instead of
    // overwriting the first.
    std::vector<HttpResult> results;
    client.request(method, url, headers, std::move(body), [&](const HttpResult& r) { results.push_back(r); });
    EXPECT_TRUE(results.empty()) << "handler called from request()";
    EXPECT_TRUE(pumpUntil(client, [&] { return !results.empty(); }));
    client.poll();  // a second delivery would show up here
    EXPECT_EQ(results.size(), 1u);
    // The checks above don't stop the function, so an empty list must be handled here: front() on
    // it would be undefined behaviour.
    return results.empty() ? HttpResult{} : results.front();
}

int refusedPort() {
    // Bind a loopback port and close it again: nothing listens there afterwards.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing leaves the port at 0, which asks the system to pick a free one; getsockname() then
    // reads back which one it chose.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    close(s);
    return ntohs(addr.sin_port);
}

}  // namespace

// Writes a fresh self-signed certificate for 127.0.0.1 and its key as PEM files.
bool writeSelfSignedCertificate(const std::string& certPath, const std::string& keyPath) {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    if (!key || !cert) return false;
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    // Valid from now for 3600 seconds, so expiry can't be what makes the client refuse it.
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    // The name still belongs to the certificate, so it is filled in place and not freed
    // separately.
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // Issuer equal to subject, signed with its own key, is what makes the certificate self-signed.
    // Signing comes last because the signature covers the fields set above.
    X509_set_issuer_name(cert, name);
    bool ok = X509_sign(cert, key, EVP_sha256()) > 0;
    FILE* c = std::fopen(certPath.c_str(), "w");
    FILE* k = std::fopen(keyPath.c_str(), "w");
    // The short circuit keeps the PEM writers from running after a failed signature or on a file
    // that did not open.
    ok = ok && c && k && PEM_write_X509(c, cert) &&
         PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
    if (c) std::fclose(c);
    if (k) std::fclose(k);
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

// The outcome rule: answered only for a completed exchange with a status below 400.
TEST(HttpClient, OutcomeFollowsTransportAndStatus) {
    LoopbackServer server;
    HttpClient client;
    struct Case {
        const char* path;
        bool ok;
        long status;
        const char* body;  // expected body when ok; nullptr: don't compare
    };
    // Failures keep the received status but lose the body. The size limit is inclusive: 1048576
    // bytes pass and 1048577 fail, still with status 200, because the status line arrives before
    // the body is found too long.
    const std::vector<Case> cases = {
        {"/echo", true, 200, R"({"status":"success","echo":"{}"})"},
        {"/status/401", false, 401, ""},
        {"/status/500", false, 500, ""},
        {"/status/404", false, 404, ""},
        {"/status/204", true, 204, ""},
        {"/redirect", false, 302, ""},
        {"/exactly-limit", true, 200, nullptr},
        {"/over-limit", false, 200, ""},
        {"/over-limit-chunked", false, 200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        HttpResult r = exchange(client, "POST", server.url(c.path));
        EXPECT_EQ(r.ok, c.ok) << r.error;
        EXPECT_EQ(r.status, c.status);
        if (c.body) {
            EXPECT_EQ(r.body, c.body);
        }
        if (!c.ok) {
            EXPECT_FALSE(r.error.empty());
        }
        if (std::string_view(c.path).rfind("/over-limit", 0) == 0) {
            EXPECT_EQ(r.error, "reply body above 1048576 bytes");
        }
        if (std::string(c.path) == "/exactly-limit") {
            EXPECT_EQ(r.body.size(), kMiB);
        }
    }
    EXPECT_EQ(server.targetHits.load(), 0) << "the redirect was followed";
    EXPECT_EQ(client.pending(), 0u);
}

TEST(HttpClient, ConnectionRefusedIsAFailure) {
    HttpClient client;
    HttpResult r =
        exchange(client, "POST", "http://127.0.0.1:" + std::to_string(refusedPort()) + "/register");
    EXPECT_FALSE(r.ok);
    // Status 0 stands for no HTTP reply at all, unlike the failures above that carry a server's
    // status.
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.body.empty());
}

// The request reaches the server exactly as given, and the reply comes back to a handler called
// on the thread that polls, never from request() (checked inside exchange()).
TEST(HttpClient, SendsHeadersAndBodyAndDeliversOnThePollingThread) {
    LoopbackServer server;
    HttpClient client;
    const std::string body =
        R"({"username":"ana","password":"pw","wallet":"","point":30})" + std::string(4000, ' ');
    std::thread::id handlerThread;
    std::vector<HttpSent> sent;
    client.setSentObserver([&](const HttpSent& s) { sent.push_back(s); });
    bool done = false;
    client.request("POST", server.url("/echo"),
                   {{"Content-Type", "application/json"}, {"Authorization", "JWT abc.def"}}, body,
                   [&](const HttpResult& r) {
                       handlerThread = std::this_thread::get_id();
                       EXPECT_TRUE(r.ok);
                       done = true;
                   });
    ASSERT_TRUE(pumpUntil(client, [&] { return done; }));
    EXPECT_EQ(handlerThread, std::this_thread::get_id());
    EXPECT_EQ(server.lastBody(), body);
    // The empty third entry checks that no Expect header was sent, even with a body of over 4000
    // bytes.
    EXPECT_EQ(server.lastHeaders(), (std::vector<std::string>{"application/json", "JWT abc.def", ""}));

    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    // The observer is given the path alone, without scheme, host or port.
    EXPECT_EQ(sent[0].path, "/echo");
    EXPECT_EQ(sent[0].body, body);
    EXPECT_EQ(sent[0].headers.size(), 2u);
}

// Several requests in flight at once; a handler may send the next request.
TEST(HttpClient, OverlappingRequestsAndRequestsFromHandlers) {
    LoopbackServer server;
    HttpClient client;
    int answered = 0, failed = 0;
    // Even values of i (0, 2, 4) go to the echo route and odd ones (1, 3) get a 401: three
    // answered and two failed. The follow-up sent from a handler adds one more answer, giving 4
    // and 2, six in all.
    for (int i = 0; i < 5; ++i) {
        client.request("POST", server.url(i % 2 ? "/status/401" : "/echo"), {}, "{}",
                       [&](const HttpResult& r) {
                           (r.ok ? answered : failed)++;
                           // The count equals 1 only in the first successful handler, so just one
                           // follow-up is sent. It is issued while poll() is delivering, which the
                           // client must tolerate.
                           if (r.ok && answered == 1)
                               client.request("POST", server.url("/echo"), {}, "{}",
                                              [&](const HttpResult& r2) { (r2.ok ? answered : failed)++; });
                       });
    }
    // Nothing has been polled yet, so all five still count as pending, even if the server has
    // already replied.
    EXPECT_EQ(client.pending(), 5u);
    ASSERT_TRUE(pumpUntil(client, [&] { return answered + failed == 6; }));
    EXPECT_EQ(answered, 4);
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(client.pending(), 0u);
}

// Requests that cannot be sent fail through the handler on the next poll, with a clear reason.
TEST(HttpClient, MalformedRequestsFailOnPoll) {
    platform_test::LogRecorder log;
    HttpClient client;
    struct Case {
        const char* name;
        std::string method;
        std::string url;
        HttpHeaders headers;
        std::string body;
    };
    // The line break in the injection case would otherwise begin a second header, X-B, on the
    // wire. Since exchange() is used, each case also proves that the refusal waits for poll()
    // instead of coming from request().
    const std::vector<Case> cases = {
        {"method with a space", "PO ST", "http://127.0.0.1:1/x", {}, ""},
        {"header injection", "POST", "http://127.0.0.1:1/x", {{"X-A", "1\r\nX-B: 2"}}, ""},
        {"bad header name", "POST", "http://127.0.0.1:1/x", {{"Bad Name", "1"}}, ""},
        {"GET with a body", "GET", "http://127.0.0.1:1/x", {}, "{}"},
        {"file scheme", "GET", "file:///etc/hostname", {}, ""},
        {"not a URL", "POST", "::not a url::", {}, "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResult r = exchange(client, c.method, c.url, c.body, c.headers);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.body.empty());
        EXPECT_FALSE(r.error.empty());
    }
    for (auto& line : log.lines) EXPECT_EQ(line.rfind("[engine] http: ", 0), 0u) << line;
}

TEST(HttpClient, RedactForTraceHidesAuthorizationAndPasswords) {
    struct Case {
        HttpHeaders headers;
        std::string body;
        HttpHeaders expectedHeaders;
        std::string expectedBody;
    };
    // Between them the cases show that the header name matches in any letter case, that a password
    // nested inside another object is found, and that a body which is not JSON passes through
    // unchanged.
    const std::vector<Case> cases = {
        {{{"Content-Type", "application/json"}, {"Authorization", "JWT secret.token"}},
         R"({"username":"ana","password":"hunter2","wallet":"w"})",
         {{"Content-Type", "application/json"}, {"Authorization", "<redacted>"}},
         R"({"username":"ana","password":"<redacted>","wallet":"w"})"},
        {{{"authorization", "JWT x"}},
         R"({"data":{"password":"p","score":3}})",
         {{"authorization", "<redacted>"}},
         R"({"data":{"password":"<redacted>","score":3}})"},
        // Nothing secret: the body is kept byte for byte, layout included.
        {{{"Content-Type", "application/json"}},
         "{ \"point\" : 30 }",
         {{"Content-Type", "application/json"}},
         "{ \"point\" : 30 }"},
        {{}, "password=not-json", {}, "password=not-json"},
    };
    for (const Case& c : cases) {
        HttpSent out = engine::redactForTrace(HttpSent{"POST", "/register", c.headers, c.body});
        EXPECT_EQ(out.headers, c.expectedHeaders);
        EXPECT_EQ(out.body, c.expectedBody);
        EXPECT_EQ(out.path, "/register");
    }
}

// An https server whose certificate no authority vouches for is not talked to: verification is on.
TEST(HttpClient, UntrustedCertificateIsAFailure) {
    platform_test::TempDir dir;
    std::string cert = (dir.path() / "cert.pem").string(), key = (dir.path() / "key.pem").string();
    ASSERT_TRUE(writeSelfSignedCertificate(cert, key));
    httplib::SSLServer server(cert.c_str(), key.c_str());
    ASSERT_TRUE(server.is_valid());
    std::atomic<int> hits{0};
    server.Post("/register", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("{}", "application/json");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    HttpClient client;
    HttpResult r = exchange(client, "POST", "https://127.0.0.1:" + std::to_string(port) + "/register");
    // The server is stopped and joined before the checks, and nothing after the thread starts can
    // return early, since leaving with it joinable would terminate the process.
    server.stop();
    thread.join();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 0);
    // Verification fails during the TLS handshake, before any request is sent, so the route is
    // never reached and the status stays 0.
    EXPECT_EQ(hits.load(), 0);
    EXPECT_NE(r.error.find("certificate"), std::string::npos) << r.error;
}

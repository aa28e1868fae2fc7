#pragma once
// HTTP client for the game's few requests, polled once per frame on the main thread.
//
// Contracts:
//  - request() returns at once; the exchange runs inside poll(), which never blocks, and every
//    handler is called from poll(), on the thread that calls poll(). A handler is never called from
//    request() itself, even for a URL that cannot be sent. No threads of our own.
//  - Outcome: `ok` is true only when the exchange completed with no transport error and an HTTP
//    status from 200 to 299; then `body` is the reply body. Anything else (no connection,
//    time-out, TLS failure, reply body above the limit, a redirect, status 400 and up) has `ok`
//    false; `status` is the HTTP status when one arrived, else 0, and `body` is empty.
//  - TLS peers and host names are verified; redirects are not followed: a 3xx is a failed
//    exchange (its body is not the answer of the server asked); only http and https are accepted.
//  - Requests still in flight when the client is destroyed are dropped without calling handlers.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResult {
    bool ok = false;
    long status = 0;
    std::string body;
    /// Why a failed exchange failed, in words (for diagnostics; empty when ok).
    std::string error;
};

/// What was sent, for the app's trace. `path` is the URL's path without scheme, host, port or query.
struct HttpSent {
    std::string method;
    std::string path;
    HttpHeaders headers;
    std::string body;
};

/// A copy of `sent` fit for a log or trace: the value of every "Authorization" header (any case) and
/// of every "password" member of a JSON body (at any depth) become "<redacted>". A body that is not
/// JSON is kept as it is.
HttpSent redactForTrace(const HttpSent& sent);

class HttpClient {
  public:
    struct Options {
        long connectTimeoutMs = 10'000;
        long totalTimeoutMs = 30'000;
        /// A reply body longer than this fails the exchange.
        std::size_t maxBodyBytes = 1u << 20;
    };
    using Handler = std::function<void(const HttpResult&)>;
    /// Called from request() with the request as sent (unredacted: the observer redacts).
    using SentObserver = std::function<void(const HttpSent&)>;

    HttpClient();
    explicit HttpClient(Options options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    /// Starts one exchange. `method` is sent as given ("POST", "GET", ...); a non-empty body is sent
    /// with every method except GET and HEAD, where it is an error reported as a failed result.
    void request(std::string_view method, std::string_view url, const HttpHeaders& headers, std::string body,
                 Handler handler);

    /// Advances every exchange without blocking and calls the handlers of those that finished.
    void poll();

    /// Blocks until an exchange has finished (its handler then runs in the next poll()), no
    /// exchange is left in flight, or `deadline` passes, whichever comes first. Wakes on socket
    /// activity, so a reply is ready for the game as soon as its last byte arrives. Calls no
    /// handler. The headless loop uses it to keep game time from outrunning the outside world.
    void waitUntil(std::chrono::steady_clock::time_point deadline);

    /// Number of exchanges still waiting for the peer (not yet finished).
    std::size_t inFlight() const;

    /// Number of exchanges not yet delivered to their handlers.
    std::size_t pending() const;

    void setSentObserver(SentObserver observer) { sentObserver_ = std::move(observer); }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    SentObserver sentObserver_;
};

}  // namespace engine

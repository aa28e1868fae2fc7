// The server's HTTP/1.1 transport, event-driven on Asio: a few I/O threads wait on every socket at
// once, so an idle or slow connection costs its socket, a timer and the request framed so far (a
// few hundred bytes; the read buffer belongs to the I/O thread), and no thread. Only a request
// being handled takes a thread, from a pool that grows with the requests in flight and shrinks
// again when idle, so slow handlers (a password being hashed) never hold up the other sockets.
//
// Every request is framed by RequestFramer as its bytes arrive (strict HTTP/1.1, a body budget
// that holds for chunked bodies too) and refused at once when its framing is in doubt.
//
// Bounds: each request must arrive whole within a deadline (not merely a byte every few seconds),
// a kept-alive connection is closed after an idle time or a number of requests, each address may
// hold only so many connections (the newest over its share is refused), and when the server as a
// whole is full, the newest idle or slow connection of the address holding the most is closed to
// make room, so whoever fills the server loses connections, not the player who comes next.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http_framing.hpp"

namespace busline::reward {

struct ConnectionLimits {
    int max_connections = 1024;
    int max_per_address = 32;
    std::chrono::milliseconds request_deadline{10000};  // first byte to last byte of one request
    std::chrono::milliseconds keep_alive_idle{5000};    // between requests on one connection
    int keep_alive_requests = 1000;
};

struct HttpRequest {
    std::string method;
    std::string target;  // as sent
    std::string path;    // the target without its query, percent-escapes decoded
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
    std::string body;                                          // decoded
    std::string remote_addr;

    // The first value of a header field (names compare without case); empty when it is missing.
    std::string_view header(std::string_view name) const;
    bool has_header(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
};

class HttpServer {
  public:
    // io_threads wait on the sockets; at most max_workers requests are handled at once.
    HttpServer(ConnectionLimits limits, FramingLimits framing, int io_threads, int max_workers);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Called on a worker thread for every request that arrived whole and well framed.
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    void set_handler(Handler handler);
    // Called for each request refused before it reached the handler (bad framing, over the
    // budget, not whole by the deadline): method and target as far as they arrived, status, reason.
    using RefusedHandler = std::function<void(std::string_view method, std::string_view target, int status,
                                              std::string_view reason)>;
    void on_refused(RefusedHandler handler);

    // Binds and listens on host:port (0 picks a free port). SO_REUSEADDR always, so a restarted
    // server binds while old connections linger; SO_REUSEPORT only when asked, so a port another
    // process listens on is refused. Returns the bound port, or -1 with `error` set ("address
    // already in use").
    int listen(const std::string& host, int port, bool reuse_port, int backlog, std::string& error);
    // Serves until a drain has finished; call after listen().
    void run();

    // Stopping gently: from now on no connection is accepted, idle ones are closed, each request
    // in progress is finished and answered with "Connection: close", and at `hard_stop` whatever
    // is left is cut. run() returns once every connection has ended. Safe from any thread, before
    // or during run().
    void begin_drain(std::chrono::steady_clock::time_point hard_stop);
    void stop() { begin_drain(std::chrono::steady_clock::now()); }

    // Connections refused over the limits, and closed to make room for an address holding fewer.
    std::int64_t refused_connections() const;
    std::int64_t evicted_connections() const;
    // Open connections right now.
    int open_connections() const;

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace busline::reward

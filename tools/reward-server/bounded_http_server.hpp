// The built-in HTTP server with bounds against slow and idle clients: every request must arrive
// whole within a deadline (not merely a byte every few seconds), each address may hold only so
// many connections, the server as a whole only so many, and a kept-alive connection is closed
// after an idle time or a number of requests. A connection costs a thread of its own only while it
// is open; the threads grow with the connections and shrink again when idle, so slow clients
// never take the threads that other players' requests need.
//
// Requests are framed by RequestFramer (strict HTTP/1.1, a body budget that holds for chunked
// bodies too) before cpp-httplib parses them again from the framed copy.
//
// In production an event-driven reverse proxy in front (which buffers whole requests) carries
// the bulk of the connections; these bounds keep the server sound without one.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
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

class BoundedHttpServer : public httplib::Server {
  public:
    explicit BoundedHttpServer(ConnectionLimits limits);
    // The packaged cpp-httplib listens with a backlog of 5, which refuses bursts of connections
    // (dozens of players finishing a level at once). Calling listen() again on the bound socket
    // only raises the backlog on Linux.
    void widen_backlog(int backlog);
    // How each request is framed: head limits and the body budget (Content-Length or chunked).
    void set_framing(FramingLimits framing) { framing_ = framing; }
    // Called for each request refused before it reached a handler (bad framing, over the budget,
    // not whole by the deadline): method and target as far as they arrived, status, reason.
    using RefusedHandler = std::function<void(std::string_view method, std::string_view target, int status,
                                              std::string_view reason)>;
    void on_refused(RefusedHandler handler) { on_refused_ = std::move(handler); }
    // Stopping gently: from now on idle connections are closed, each request in progress is
    // finished and answered with "Connection: close", and at `hard_stop` whatever is left is cut.
    // Call before stop(), which then stops accepting; listen returns once every connection ended.
    void begin_drain(std::chrono::steady_clock::time_point hard_stop);
    std::int64_t refused_connections();
    // Connections closed to make room for an address holding fewer (see admit()).
    std::int64_t evicted_connections();

    struct Drain {
        std::atomic<bool> draining{false};
        std::atomic<std::chrono::steady_clock::rep> hard_stop{
            std::chrono::steady_clock::time_point::max().time_since_epoch().count()};
        std::chrono::steady_clock::time_point hard_stop_at() const {
            return std::chrono::steady_clock::time_point(
                std::chrono::steady_clock::duration(hard_stop.load()));
        }
    };

  private:
    bool process_and_close_socket(socket_t sock) override;
    // One open connection, as the limits see it.
    struct Open {
        socket_t fd;
        std::atomic<bool> busy{false};  // a request of it is being handled and answered
        bool evicted = false;
    };
    struct Holder {
        int count = 0;
        std::vector<Open*> open;  // oldest first
    };
    bool admit(const std::string& address, Open& conn);
    void release(const std::string& address, Open& conn);

    ConnectionLimits limits_;
    FramingLimits framing_;
    RefusedHandler on_refused_;
    Drain drain_;
    std::mutex mutex_;
    int open_ = 0;
    int evicting_ = 0;  // connections shut down to make room, whose threads have not ended yet
    std::unordered_map<std::string, Holder> per_address_;
    std::int64_t refused_ = 0;
    std::int64_t evicted_ = 0;
    std::chrono::steady_clock::time_point last_refusal_log_{};
};

}  // namespace busline::reward

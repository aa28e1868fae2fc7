// What the admin port's /metrics shows, in the Prometheus text format: requests and their
// latency by route and HTTP status, refusals by reason, store errors, retries and replaced
// connections, connections refused over the limits, requests in flight.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace busline::reward {

class ServerMetrics {
  public:
    // One answered request (any route, known or not).
    void request(std::string_view route, int status, double seconds);
    // One refusal; `outcome` is the log's text ("refused: point 45 is no level's reward (account
    // 7)"), reduced to its reason with the numbers taken out.
    void refusal(std::string_view outcome);
    void store_error() { ++store_errors_; }
    void begin_request() { ++in_flight_; }
    void end_request() { --in_flight_; }
    std::int64_t in_flight() const { return in_flight_.load(); }

    // Counters kept elsewhere, read when the page is made.
    struct Sources {
        std::function<std::int64_t()> store_retries, store_reconnects, connections_refused,
            connections_evicted;
    };
    std::string render(const Sources& sources) const;

    // "refused: point 45 is no level's reward (account 7)" -> "point N is no level's reward".
    static std::string reason_of(std::string_view outcome);

  private:
    static constexpr std::array<double, 14> kBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                        0.1,    0.25,  0.5,    1,     2.5,  5,     10};
    struct Series {
        std::int64_t count = 0;
        double sum = 0;
        std::array<std::int64_t, kBuckets.size()> buckets{};
    };
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, int>, Series> requests_;
    std::map<std::string, std::int64_t> refusals_;
    std::atomic<std::int64_t> store_errors_{0};
    std::atomic<std::int64_t> in_flight_{0};
};

}  // namespace busline::reward

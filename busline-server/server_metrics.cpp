/*
 * Gathers the server's counters in memory and prints them as a Prometheus text page. Per-route
 * series and refusal reasons live in maps under one mutex, while store errors and requests in
 * flight are atomics that need no lock. Refusal texts are first reduced to a reason, so that texts
 * differing only in their numbers share one series. Rendering holds the mutex for the whole page
 * and fetches the remaining counters through the caller's callbacks.
 */
#include "server_metrics.hpp"

#include <fmt/format.h>

#include <cctype>

namespace busline::reward {
namespace {

// Label values are escaped as the text format asks: backslash, quote and line feed.
std::string label(std::string_view value) {
    std::string out;
    for (char c : value) {
        // The backslash goes in ahead of the character, which is itself added below; a line feed
        // is replaced outright and skips that step.
        if (c == '\\' || c == '"') out.push_back('\\');
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace

void ServerMetrics::request(std::string_view route, int status, double seconds) {
    std::lock_guard lock(mutex_);
    // The first request for a route and status pair creates its series with every count at zero.
    Series& s = requests_[{std::string(route), status}];
    ++s.count;
    s.sum += seconds;
    for (std::size_t i = 0; i < kBuckets.size(); ++i) {
        // Buckets are cumulative, as the histogram format wants: 0.003 s adds to the 0.005 bucket
        // and to every larger one. A request over 10 s enters none of them and shows only in the
        // count and the sum.
        if (seconds <= kBuckets[i]) ++s.buckets[i];
    }
}

std::string ServerMetrics::reason_of(std::string_view outcome) {
    std::string_view text = outcome;
    // The prefix, the colon and the spaces are each optional, so a text without them is used from
    // its start.
    if (text.rfind("refused", 0) == 0) text.remove_prefix(7);
    if (!text.empty() && text.front() == ':') text.remove_prefix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    // Cuts at the first space followed by a parenthesis, which drops trailing details: "wait 12 s
    // (account 7)" leaves "wait 12 s".
    if (const auto paren = text.find(" ("); paren != std::string_view::npos) text = text.substr(0, paren);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        // A minus counts as a sign only before a digit and at the start or after a space: "level
        // -2" gives "level N", but "3-5" gives "N-N".
        const bool negative = text[i] == '-' && i + 1 < text.size() &&
                              std::isdigit(static_cast<unsigned char>(text[i + 1])) != 0 &&
                              (i == 0 || text[i - 1] == ' ');
        if (digit || negative) {
            out.push_back('N');
            ++i;
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) ++i;
            // Steps back onto the last digit, because the for loop's own increment moves past it;
            // without this the character after a number would be lost.
            --i;
            continue;
        }
        out.push_back(text[i]);
    }
    return out.empty() ? "unknown" : out;
}

void ServerMetrics::refusal(std::string_view outcome) {
    // Reduced before locking, so the mutex covers only the map update.
    std::string reason = reason_of(outcome);
    std::lock_guard lock(mutex_);
    ++refusals_[reason];
}

std::string ServerMetrics::render(const Sources& sources) const {
    std::string out;
    // Held until the page is done, callbacks included, so a callback must not call request(),
    // refusal() or render() on this object: the mutex is not recursive.
    std::lock_guard lock(mutex_);
    out += "# HELP busline_requests_total Requests answered, by route and HTTP status.\n";
    out += "# TYPE busline_requests_total counter\n";
    for (const auto& [key, s] : requests_) {
        out += fmt::format("busline_requests_total{{route=\"{}\",status=\"{}\"}} {}\n", label(key.first),
                           key.second, s.count);
    }
    out += "# HELP busline_request_duration_seconds Time from a request's arrival to its answer.\n";
    out += "# TYPE busline_request_duration_seconds histogram\n";
    for (const auto& [key, s] : requests_) {
        const std::string labels = fmt::format("route=\"{}\",status=\"{}\"", label(key.first), key.second);
        for (std::size_t i = 0; i < kBuckets.size(); ++i) {
            out += fmt::format("busline_request_duration_seconds_bucket{{{},le=\"{}\"}} {}\n", labels,
                               kBuckets[i], s.buckets[i]);
        }
        // The +Inf bucket equals the count, since it must include requests slower than the last
        // bound.
        out += fmt::format("busline_request_duration_seconds_bucket{{{},le=\"+Inf\"}} {}\n", labels, s.count);
        out += fmt::format("busline_request_duration_seconds_sum{{{}}} {}\n", labels, s.sum);
        out += fmt::format("busline_request_duration_seconds_count{{{}}} {}\n", labels, s.count);
    }
    out += "# HELP busline_refusals_total Requests refused, by reason.\n";
    out += "# TYPE busline_refusals_total counter\n";
    for (const auto& [reason, n] : refusals_)
        out += fmt::format("busline_refusals_total{{reason=\"{}\"}} {}\n", label(reason), n);
    const auto counter = [&](const char* name, const char* help, std::int64_t value) {
        out += fmt::format("# HELP {} {}\n# TYPE {} counter\n{} {}\n", name, help, name, name, value);
    };
    counter("busline_store_errors_total", "Requests answered 500 because the database failed.",
            store_errors_.load());
    // An unset callback prints 0; calling an empty std::function would throw.
    counter("busline_store_retries_total",
            "Database transactions run again (serialization failure, deadlock, lost connection).",
            sources.store_retries ? sources.store_retries() : 0);
    counter("busline_store_reconnects_total", "Pooled database connections found closed and replaced.",
            sources.store_reconnects ? sources.store_reconnects() : 0);
    counter("busline_connections_refused_total", "Connections refused over the per-address or total limit.",
            sources.connections_refused ? sources.connections_refused() : 0);
    counter("busline_connections_evicted_total",
            "Connections of the address holding the most closed to make room when the server was full.",
            sources.connections_evicted ? sources.connections_evicted() : 0);
    out += fmt::format(
        "# HELP busline_requests_in_flight Requests being handled now.\n# TYPE busline_requests_in_flight "
        "gauge\nbusline_requests_in_flight {}\n",
        in_flight_.load());
    return out;
}

}  // namespace busline::reward

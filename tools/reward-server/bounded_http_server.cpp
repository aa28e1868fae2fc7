#include "bounded_http_server.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "http_framing.hpp"
#include "server_log.hpp"

namespace busline::reward {
namespace {

using Clock = std::chrono::steady_clock;
// Waits are cut into slices this long, so a stopping server notices within one.
constexpr int kSliceMs = 100;

// Threads that grow on demand up to a maximum and end after a while without work.
class ElasticPool final : public httplib::TaskQueue {
  public:
    explicit ElasticPool(int max_threads) : max_threads_(std::max(1, max_threads)) {}
    ~ElasticPool() override { shutdown(); }

    // Queues the job and starts a thread only if the idle ones can't cover the queue. With one
    // idle thread and two jobs arriving before it wakes, the first finds 1 > 1 false and starts
    // nothing, the second finds 2 > 1 and starts a thread. At max_threads_ the job waits for a
    // running thread to come back.
    void enqueue(std::function<void()> fn) override {
        std::unique_lock lock(mutex_);
        jobs_.push_back(std::move(fn));
        // Every waiting job gets a thread of its own: an idle thread counted here may already
        // have been promised to an earlier job.
        if (jobs_.size() > static_cast<std::size_t>(idle_) && threads_ < max_threads_) {
            ++threads_;
            std::thread([this] { work(); }).detach();
        }
        wake_.notify_one();
    }
    // Waits until the last thread has left, so a job must never call it: it would wait for its own
    // thread. The pool's members are used by detached threads, which is why the destructor has to
    // come through here too; a repeated call returns at once.
    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
        }
        wake_.notify_all();
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [&] { return threads_ == 0; });
    }

  private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            // idle_ changes only under the mutex, but a woken thread still counts as idle until it
            // gets the lock back, which enqueue allows for.
            ++idle_;
            const bool got =
                wake_.wait_for(lock, std::chrono::seconds(30), [&] { return !jobs_.empty() || stopping_; });
            --idle_;
            // The queue is looked at before stopping_, so jobs already queued still run during a
            // shutdown. A thread ends only with an empty queue, after a stop or 30 seconds without
            // work.
            if (jobs_.empty()) {
                if (stopping_ || !got) break;
                continue;
            }
            auto fn = std::move(jobs_.front());
            jobs_.pop_front();
            // The job runs unlocked; otherwise one long connection would block enqueue and the
            // other workers.
            lock.unlock();
            fn();
            lock.lock();
        }
        // Detached threads: the last one out tells shutdown() that the pool is empty.
        if (--threads_ == 0) ended_.notify_all();
    }

    const int max_threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::condition_variable ended_;
    int threads_ = 0;
    int idle_ = 0;
    bool stopping_ = false;
};

using Drain = BoundedHttpServer::Drain;

// Waits for `events` on the socket until `until`; false on time-out, error or the drain's hard
// stop. With `idle`, also false once a drain begins (no new request is waited for then).
bool wait_for(socket_t sock, short events, Clock::time_point until, const Drain& drain, bool idle = false) {
    until = std::min(until, drain.hard_stop_at());
    for (;;) {
        if (idle && drain.draining) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{sock, events, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kSliceMs)));
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return false;
        if (rc > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

// A connection's socket stream, whose every read and write must finish before the deadline of
// the request in progress. Reads are buffered: the request parser asks for one byte at a time.
class DeadlineStream final : public httplib::Stream {
  public:
    DeadlineStream(socket_t sock, const Drain& drain, std::string ip, int port)
        : sock_(sock), drain_(drain), ip_(std::move(ip)), port_(port) {}

    void set_deadline(Clock::time_point deadline) { deadline_ = deadline; }
    Clock::time_point deadline() const { return deadline_; }
    bool has_buffered() const { return injected_at_ < injected_.size() || begin_ < end_; }

    // The framer's side: what has arrived and not been taken, more of it (false on EOF, error,
    // deadline or stop), and taking some.
    std::string_view buffered() const { return {buffer_ + begin_, end_ - begin_}; }
    bool fill() {
        if (begin_ < end_) return true;
        if (!wait_for(sock_, POLLIN, deadline_, drain_)) return false;
        ssize_t n;
        do n = ::recv(sock_, buffer_, sizeof buffer_, 0);
        while (n < 0 && errno == EINTR);
        if (n <= 0) return false;
        begin_ = 0;
        end_ = static_cast<std::size_t>(n);
        return true;
    }
    void consume(std::size_t n) { begin_ += n; }
    // The next reads return `request` first (the framed request, as the library is to parse it).
    void inject(std::string request) {
        injected_ = std::move(request);
        injected_at_ = 0;
    }

    bool is_readable() const override { return has_buffered() || wait_for(sock_, POLLIN, deadline_, drain_); }
    bool is_writable() const override { return wait_for(sock_, POLLOUT, deadline_, drain_); }
    ssize_t read(char* ptr, size_t size) override {
        if (injected_at_ < injected_.size()) {
            const std::size_t take = std::min(size, injected_.size() - injected_at_);
            std::memcpy(ptr, injected_.data() + injected_at_, take);
            injected_at_ += take;
            if (injected_at_ == injected_.size()) {
                injected_.clear();
                injected_at_ = 0;
            }
            return static_cast<ssize_t>(take);
        }
        if (begin_ >= end_) {
            if (!wait_for(sock_, POLLIN, deadline_, drain_)) return -1;
            ssize_t n;
            do n = ::recv(sock_, buffer_, sizeof buffer_, 0);
            while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            begin_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        const std::size_t take = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_ + begin_, take);
        begin_ += take;
        return static_cast<ssize_t>(take);
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t n;
        do n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = ip_;
        port = port_;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        ip.clear();
        port = 0;
        if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) describe(addr, ip, port);
    }
    socket_t socket() const override { return sock_; }

    static void describe(const sockaddr_storage& addr, std::string& ip, int& port) {
        char text[INET6_ADDRSTRLEN] = {};
        if (addr.ss_family == AF_INET) {
            const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
            ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
            port = ntohs(a.sin_port);
        } else if (addr.ss_family == AF_INET6) {
            const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
            ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
            port = ntohs(a.sin6_port);
        }
        ip = text;
    }

  private:
    socket_t sock_;
    Clock::time_point deadline_{};
    const Drain& drain_;
    std::string ip_;
    int port_;
    char buffer_[4096];
    std::size_t begin_ = 0, end_ = 0;
    std::string injected_;
    std::size_t injected_at_ = 0;
};

const char* refusal_message(int status) {
    switch (status) {
        case 408:
            return "The request did not arrive in time.";
        case 413:
        case 414:
        case 431:
            return "The request is too large.";
        case 417:
            return "The expectation cannot be met.";
        case 501:
            return "The transfer coding is not supported.";
        case 505:
            return "The HTTP version is not supported.";
        default:
            return "The request was not understood.";
    }
}

const char* reason_phrase(int status) {
    switch (status) {
        case 408:
            return "Request Timeout";
        case 413:
            return "Content Too Large";
        case 414:
            return "URI Too Long";
        case 417:
            return "Expectation Failed";
        case 431:
            return "Request Header Fields Too Large";
        case 501:
            return "Not Implemented";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Bad Request";
    }
}

// Answers a request the framer refused and closes our side. The rest of what the client is still
// sending is read and dropped for a moment (a bounded amount), so that closing does not reset the
// connection before the client has read the answer.
void refuse_and_close(socket_t sock, int status) {
    const std::string body = fmt::format(R"({{"status":"failed","statusCode":{},"message":"{}"}})", status,
                                         refusal_message(status));
    const std::string reply = fmt::format(
        "HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: "
        "close\r\n\r\n{}",
        status, reason_phrase(status), body.size(), body);
    (void)::send(sock, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(sock, SHUT_WR);
    const auto until = Clock::now() + std::chrono::milliseconds(500);
    char sink[4096];
    for (std::size_t drained = 0; drained < 256 * 1024;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{sock, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t n = ::recv(sock, sink, sizeof sink, MSG_DONTWAIT);
        if (n <= 0) break;
        drained += static_cast<std::size_t>(n);
    }
}

}  // namespace

BoundedHttpServer::BoundedHttpServer(ConnectionLimits limits) : limits_(limits) {
    // A few threads beyond the connection cap: a refused connection still needs one briefly.
    const int threads = limits_.max_connections + 16;
    new_task_queue = [threads] { return new ElasticPool(threads); };
}

void BoundedHttpServer::widen_backlog(int backlog) { ::listen(svr_sock_, backlog); }

void BoundedHttpServer::begin_drain(Clock::time_point hard_stop) {
    drain_.hard_stop = hard_stop.time_since_epoch().count();
    drain_.draining = true;
}

std::int64_t BoundedHttpServer::refused_connections() {
    std::lock_guard lock(mutex_);
    return refused_;
}

std::int64_t BoundedHttpServer::evicted_connections() {
    std::lock_guard lock(mutex_);
    return evicted_;
}

// Over its own limit an address is refused. When the server as a whole is full, the newest idle
// or still-arriving connection of the address holding the most is closed to make room, as long
// as that address holds more than the newcomer's does (a player's previous connection may still
// be closing): so whoever fills the server with slow connections loses them to everyone else,
// and a normal player is never the one turned away. Only when no address holds more than the
// newcomer's is the newcomer refused.
bool BoundedHttpServer::admit(const std::string& address, Open& conn) {
    std::lock_guard lock(mutex_);
    Holder& mine = per_address_[address];
    const bool within_share = mine.count < limits_.max_per_address;
    bool room = within_share && open_ - evicting_ < limits_.max_connections;
    if (within_share && !room) {
        Holder* most = nullptr;
        for (auto& [other, holder] : per_address_) {
            if (&holder != &mine && (!most || holder.count > most->count)) most = &holder;
        }
        // (No cap on evictions in progress is needed: admit() runs on a pool thread, and the
        // pool has max_connections + 16 of them, so the overshoot is bounded by the pool.)
        if (most && most->count > mine.count) {
            for (auto it = most->open.rbegin(); it != most->open.rend(); ++it) {
                Open* victim = *it;
                if (victim->busy || victim->evicted) continue;
                static constexpr char kBusy[] =
                    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                (void)::send(victim->fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                ::shutdown(victim->fd, SHUT_RDWR);  // its thread sees the end at once and leaves
                victim->evicted = true;
                --most->count;  // no longer counted against its address's share
                ++evicting_;
                ++evicted_;
                room = true;
                break;
            }
        }
    }
    if (!room) {
        if (mine.count == 0 && mine.open.empty()) per_address_.erase(address);
        ++refused_;
        const auto now = Clock::now();
        if (now - last_refusal_log_ >= std::chrono::seconds(1)) {
            last_refusal_log_ = now;
            log_event(LogLevel::Warning,
                      fmt::format("refused connections over the limits: {} so far", refused_));
        }
        return false;
    }
    ++mine.count;
    mine.open.push_back(&conn);
    ++open_;
    return true;
}

void BoundedHttpServer::release(const std::string& address, Open& conn) {
    std::lock_guard lock(mutex_);
    --open_;
    if (conn.evicted) --evicting_;
    const auto it = per_address_.find(address);
    if (it == per_address_.end()) return;
    Holder& holder = it->second;
    if (!conn.evicted) --holder.count;
    std::erase(holder.open, &conn);
    if (holder.count <= 0 && holder.open.empty()) per_address_.erase(it);
}

bool BoundedHttpServer::process_and_close_socket(socket_t sock) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    std::string ip;
    int port = 0;
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &len) == 0)
        DeadlineStream::describe(peer, ip, port);
    const int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Open conn{sock};
    const bool admitted = admit(ip, conn);
    bool ok = admitted;
    if (!admitted) {
        static constexpr char kBusy[] =
            "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)::send(sock, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    DeadlineStream stream(sock, drain_, ip, port);
    for (int served = 0; admitted && served < limits_.keep_alive_requests; ++served) {
        // Between requests the connection may idle for keep_alive_idle; once a request starts it
        // must arrive whole, and its answer leave, within request_deadline.
        if (served > 0 && !stream.has_buffered() &&
            !wait_for(sock, POLLIN, Clock::now() + limits_.keep_alive_idle, drain_, true))
            break;
        if (served > 0 && drain_.draining) break;
        stream.set_deadline(Clock::now() + limits_.request_deadline);
        // The request is framed here, strictly and within its budget, before the library sees it.
        RequestFramer framer(framing_);
        while (!framer.done() && !framer.failed()) {
            if (!stream.fill()) break;
            stream.consume(framer.feed(stream.buffered()));
            if (framer.wants_continue()) {
                static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                if (stream.write(kContinue, sizeof kContinue - 1) < 0) break;
                framer.continue_sent();
            }
        }
        if (!framer.done()) {
            // Refused, or cut short: by the deadline (answered 408), or by the client (no answer).
            int status = framer.failed() ? framer.status() : 0;
            std::string reason = framer.reason();
            if (status == 0 && framer.seen() > 0 && Clock::now() >= stream.deadline() &&
                Clock::now() < drain_.hard_stop_at()) {
                status = 408;
                reason = "request not whole within the deadline";
            }
            if (status != 0) {
                if (on_refused_) on_refused_(framer.method(), framer.target(), status, reason);
                refuse_and_close(sock, status);
            }
            ok = false;
            break;
        }
        stream.inject(framer.canonical());
        const bool last = served + 1 == limits_.keep_alive_requests || drain_.draining;
        bool closed = false;
        conn.busy = true;
        ok = process_request(stream, last, closed, nullptr);
        conn.busy = false;
        if (!ok || closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    if (admitted) release(ip, conn);
    return ok;
}

}  // namespace busline::reward

/*
 * Serves each accepted connection on a pool thread that stays with it until it closes.
 * process_and_close_socket asks admit for a place, then runs requests one after another through a
 * DeadlineStream, giving each a fresh deadline, and hands the place back through release. The
 * counts behind admit and release are shared by the connection threads under one mutex. Each wait
 * on a socket also watches the listening socket's value, so a stopping server ends open
 * connections without their clients' help.
 */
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

// Waits for `events` on the socket until `until`; false on time-out, error or server stop.
bool wait_for(socket_t sock, short events, Clock::time_point until, const std::atomic<socket_t>& listening) {
    for (;;) {
        if (listening == INVALID_SOCKET) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        // Less than one millisecond left rounds down to 0 and counts as a time-out.
        if (left <= 0) return false;
        pollfd p{sock, events, 0};
        // With 250 ms left the polls last at most 100, 100 and 50 ms, and the listening socket is
        // checked before each. A poll that returns 0 just goes round again.
        const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kSliceMs)));
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return false;
        // A hang-up or socket error counts as ready, so that the following recv or send reports
        // it.
        if (rc > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

// A connection's socket stream, whose every read and write must finish before the deadline of
// the request in progress. Reads are buffered: the request parser asks for one byte at a time.
class DeadlineStream final : public httplib::Stream {
  public:
    DeadlineStream(socket_t sock, const std::atomic<socket_t>& listening, std::string ip, int port)
        : sock_(sock), listening_(listening), ip_(std::move(ip)), port_(port) {}

    void set_deadline(Clock::time_point deadline) { deadline_ = deadline; }
    // Bytes of a following request may already sit here after a read. poll can't see them, so
    // callers must ask this before they wait on the socket.
    bool has_buffered() const { return begin_ < end_; }

    bool is_readable() const override {
        return has_buffered() || wait_for(sock_, POLLIN, deadline_, listening_);
    }
    bool is_writable() const override { return wait_for(sock_, POLLOUT, deadline_, listening_); }
    // Hands out buffered bytes first, without looking at the deadline, and refills only when none
    // are left. It may return fewer bytes than asked for, 0 when the peer has closed, and -1 on
    // error, time-out or server stop.
    ssize_t read(char* ptr, size_t size) override {
        if (!has_buffered()) {
            if (!wait_for(sock_, POLLIN, deadline_, listening_)) return -1;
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
    // May send only part of the data; the result is the number of bytes taken. MSG_NOSIGNAL turns
    // a write to a closed peer into an error instead of a SIGPIPE.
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
    // Starts at the clock's epoch, so set_deadline must come before the first read or write.
    Clock::time_point deadline_{};
    // A reference to the server's own socket variable, not a copy: the stream has to see it change
    // when the server stops.
    const std::atomic<socket_t>& listening_;
    std::string ip_;
    int port_;
    char buffer_[4096];
    std::size_t begin_ = 0, end_ = 0;
};

}  // namespace

BoundedHttpServer::BoundedHttpServer(ConnectionLimits limits) : limits_(limits) {
    // A few threads beyond the connection cap: a refused connection still needs one briefly.
    const int threads = limits_.max_connections + 16;
    new_task_queue = [threads] { return new ElasticPool(threads); };
}

void BoundedHttpServer::widen_backlog(int backlog) { ::listen(svr_sock_, backlog); }

// Checks and counts in one locked step, so two connections can't both take the last place. Each
// true result must be paired with one release for the same address.
bool BoundedHttpServer::admit(const std::string& address) {
    std::lock_guard lock(mutex_);
    int& mine = per_address_[address];
    if (open_ >= limits_.max_connections || mine >= limits_.max_per_address) {
        // The lookup above creates an entry for a new address. Dropping it again on refusal keeps
        // the map to addresses with open connections.
        if (mine == 0) per_address_.erase(address);
        ++refused_;
        const auto now = Clock::now();
        // At most one line a second, with the running total, so a flood of refusals doesn't flood
        // the log.
        if (now - last_refusal_log_ >= std::chrono::seconds(1)) {
            last_refusal_log_ = now;
            fmt::print(stderr, "busline-server: refused connections over the limits: {} so far\n", refused_);
        }
        return false;
    }
    ++mine;
    ++open_;
    return true;
}

void BoundedHttpServer::release(const std::string& address) {
    std::lock_guard lock(mutex_);
    --open_;
    if (const auto it = per_address_.find(address); it != per_address_.end() && --it->second <= 0)
        per_address_.erase(it);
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
    const bool admitted = admit(ip);
    bool ok = admitted;
    if (!admitted) {
        static constexpr char kBusy[] =
            "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)::send(sock, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    DeadlineStream stream(sock, svr_sock_, ip, port);
    for (int served = 0; admitted && served < limits_.keep_alive_requests; ++served) {
        // Between requests the connection may idle for keep_alive_idle; once a request starts it
        // must arrive whole, and its answer leave, within request_deadline.
        if (served > 0 && !stream.has_buffered() &&
            !wait_for(sock, POLLIN, Clock::now() + limits_.keep_alive_idle, svr_sock_))
            break;
        if (svr_sock_ == INVALID_SOCKET) break;
        // The first request has no idle wait before it, so its time runs from here even if the
        // client sends nothing: by default such a connection ends after 10 seconds.
        stream.set_deadline(Clock::now() + limits_.request_deadline);
        // Tells process_request to close after this answer, so that the client learns of it. With
        // a limit of 1000 this is true when served is 999.
        const bool last = served + 1 == limits_.keep_alive_requests;
        bool closed = false;
        ok = process_request(stream, last, closed, nullptr);
        if (!ok || closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    // Comes after close, so a place is free only once its descriptor is. A refused connection was
    // never counted and must not be released.
    if (admitted) release(ip);
    return ok;
}

}  // namespace busline::reward

#include "http_server.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "server_log.hpp"

namespace busline::reward {
namespace {

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

// What a read takes off a socket at once. One per I/O thread: an idle connection holds none.
constexpr std::size_t kReadBuffer = 16 * 1024;
// A refused request's answer gets this long to be read before the close, and this much of what the
// client still sends is read and dropped meanwhile (so the close does not reset the answer away).
constexpr auto kRefusalLinger = std::chrono::milliseconds(500);
constexpr std::size_t kRefusalDrainBytes = 256 * 1024;

constexpr char kBusy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

bool equal_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// True when the comma-separated list `value` (a Connection field) holds `option`.
bool has_option(std::string_view value, std::string_view option) {
    while (!value.empty()) {
        const auto comma = value.find(',');
        std::string_view item = value.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        if (equal_nocase(item, option)) return true;
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    }
    return false;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path of a request target: up to the query, with %XX escapes decoded (a malformed escape
// is kept as it is, and so matches no route).
std::string path_of(std::string_view target) {
    target = target.substr(0, target.find('?'));
    std::string out;
    out.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] == '%' && i + 2 < target.size() && hex_digit(target[i + 1]) >= 0 &&
            hex_digit(target[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_digit(target[i + 1]) * 16 + hex_digit(target[i + 2])));
            i += 2;
        } else {
            out.push_back(target[i]);
        }
    }
    return out;
}

const char* status_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 413:
            return "Payload Too Large";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Unknown";
    }
}

// The answer to a request refused before any handler saw it.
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

const char* refusal_phrase(int status) {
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

std::string refusal_reply(int status) {
    const std::string body = fmt::format(R"({{"status":"failed","statusCode":{},"message":"{}"}})", status,
                                         refusal_message(status));
    return fmt::format(
        "HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: "
        "close\r\n\r\n{}",
        status, refusal_phrase(status), body.size(), body);
}

// Threads that grow on demand up to a maximum and end after a while without work, down to a few
// that stay, so the usual load finds its threads already there.
class ElasticPool {
  public:
    ElasticPool(int max_threads, int kept)
        : max_threads_(std::max(1, max_threads)), kept_(std::min(kept, max_threads_)) {
        std::lock_guard lock(mutex_);
        for (int i = 0; i < kept_; ++i) {
            ++threads_;
            std::thread([this] { work(); }).detach();
        }
    }
    ~ElasticPool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [&] { return threads_ == 0; });
    }

    void enqueue(std::function<void()> fn) {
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

  private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            const bool got =
                wake_.wait_for(lock, std::chrono::seconds(30), [&] { return !jobs_.empty() || stopping_; });
            --idle_;
            if (jobs_.empty()) {
                if (stopping_ || (!got && threads_ > kept_)) break;
                continue;
            }
            auto fn = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            fn();
            lock.lock();
        }
        // Detached threads: the last one out tells the destructor that the pool is empty.
        if (--threads_ == 0) ended_.notify_all();
    }

    const int max_threads_;
    const int kept_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::condition_variable ended_;
    int threads_ = 0;
    int idle_ = 0;
    bool stopping_ = false;
};

}  // namespace

std::string_view HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equal_nocase(key, name)) return value;
    }
    return {};
}

bool HttpRequest::has_header(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& f) { return equal_nocase(f.first, name); });
}

class Connection;

struct HttpServer::Impl {
    Impl(ConnectionLimits l, FramingLimits f, int threads, int workers_max)
        : limits(l), framing(f), io_threads(std::max(1, threads)), workers(workers_max, kKeptWorkers) {}

    void accept();
    void accepted(tcp::socket socket);
    bool admit(const std::string& address, Connection& conn);
    void release(const std::string& address, Connection& conn);
    void each_connection(void (Connection::*action)());
    void connection_ended();
    Clock::time_point hard_stop_at() const { return Clock::time_point(Clock::duration(hard_stop.load())); }

    ConnectionLimits limits;
    FramingLimits framing;
    int io_threads;
    Handler handler;
    RefusedHandler on_refused;
    std::atomic<bool> draining{false};
    std::atomic<Clock::rep> hard_stop{Clock::time_point::max().time_since_epoch().count()};

    // Admission, under `mutex`. Each address's open connections, oldest first.
    struct Holder {
        int count = 0;
        std::vector<Connection*> open;
    };
    mutable std::mutex mutex;
    int open = 0;
    int evicting = 0;  // closed to make room, not ended yet
    std::unordered_map<std::string, Holder> per_address;
    std::int64_t refused = 0;
    std::int64_t evicted = 0;
    Clock::time_point last_refusal_log{};
    Clock::time_point last_accept_error_log{};
    // Connection objects alive (their sockets and handlers in flight); run() ends at zero once
    // draining.
    int alive = 0;
    std::condition_variable ended;

    static constexpr int kKeptWorkers = 16;
    ElasticPool workers;
    // Declared after the state above, so that the handlers it still holds (and the connections
    // they keep) are destroyed while that state exists.
    asio::io_context io;
    tcp::acceptor acceptor{io};
    asio::steady_timer accept_retry{io};
};

// One connection, all of whose handlers run on its own strand.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(HttpServer::Impl& server, tcp::socket socket, std::string address)
        : server_(server),
          socket_(std::move(socket)),
          timer_(socket_.get_executor()),
          address_(std::move(address)),
          fd_(socket_.native_handle()),
          framer_(server.framing) {
        std::lock_guard lock(server_.mutex);
        ++server_.alive;
    }
    ~Connection() {
        release();
        server_.connection_ended();
    }

    int fd() const { return fd_; }
    tcp::socket::executor_type executor() { return socket_.get_executor(); }
    // Whether a request of it is being handled or answered (never evicted then); under the
    // server's mutex.
    bool busy = false;
    bool evicted = false;

    void start() {
        asio::error_code ec;
        socket_.non_blocking(true, ec);
        socket_.set_option(tcp::no_delay(true), ec);
        begin_request();
        wait_readable();
    }

    // From the drain: an idle connection closes now.
    void drain() {
        if (phase_ == Phase::Idle) close();
    }
    void close() {
        if (phase_ == Phase::Closed) return;
        phase_ = Phase::Closed;
        gone_ = true;
        cancel_timer();
        release();
        asio::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
    }

  private:
    enum class Phase { Idle, Reading, Handling, Writing, Refusing, Closed };

    void release() {
        if (released_) return;
        released_ = true;
        server_.release(address_, *this);
    }

    // A new request starts: it must be whole by the deadline.
    void begin_request() {
        phase_ = Phase::Reading;
        framer_ = RequestFramer(server_.framing);
        arm(Clock::now() + server_.limits.request_deadline);
    }

    void arm(Clock::time_point at) {
        at = std::min(at, server_.hard_stop_at());
        const auto generation = ++timer_generation_;
        timer_.expires_at(at);
        timer_.async_wait([self = shared_from_this(), generation](const asio::error_code& ec) {
            if (!ec && generation == self->timer_generation_) self->deadline_passed();
        });
    }
    void cancel_timer() {
        ++timer_generation_;
        timer_.cancel();
    }

    void deadline_passed() {
        switch (phase_) {
            case Phase::Reading:
                // Cut short by the deadline: answered 408 once something arrived (not at the hard
                // stop, which cuts everything without a word).
                if (framer_.seen() > 0 && Clock::now() < server_.hard_stop_at()) {
                    refuse(408, "request not whole within the deadline");
                } else {
                    close();
                }
                break;
            case Phase::Idle:
            case Phase::Writing:
            case Phase::Refusing:
                close();
                break;
            case Phase::Handling:
            case Phase::Closed:
                break;
        }
    }

    void wait_readable() {
        socket_.async_wait(tcp::socket::wait_read,
                           [self = shared_from_this()](const asio::error_code& ec) { self->readable(ec); });
    }

    void readable(const asio::error_code& ec) {
        if (phase_ != Phase::Reading && phase_ != Phase::Idle) return;
        if (ec) return close();
        thread_local char buffer[kReadBuffer];
        asio::error_code read_ec;
        const std::size_t n = socket_.read_some(asio::buffer(buffer), read_ec);
        if (read_ec == asio::error::would_block || read_ec == asio::error::try_again) return wait_readable();
        // The client closed or the connection broke: a request cut short gets no answer.
        if (read_ec || n == 0) return close();
        if (phase_ == Phase::Idle) {
            if (server_.draining) return close();
            begin_request();
        }
        take(std::string_view(buffer, n));
    }

    // Feeds what arrived to the framer, and goes on with the request it completes or the fault it
    // finds. Bytes past the end of the request (pipelined ones) wait in pending_.
    void take(std::string_view data) {
        const std::size_t used = framer_.feed(data);
        if (framer_.failed()) return refuse(framer_.status(), framer_.reason());
        if (framer_.done()) {
            pending_.assign(data.substr(used));
            return dispatch();
        }
        if (framer_.wants_continue()) {
            framer_.continue_sent();
            asio::async_write(socket_, asio::buffer(kContinue, sizeof kContinue - 1),
                              [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                                  if (self->phase_ != Phase::Reading) return;
                                  if (ec) return self->close();
                                  self->wait_readable();
                              });
            return;
        }
        wait_readable();
    }

    void dispatch() {
        phase_ = Phase::Handling;
        cancel_timer();
        {
            std::lock_guard lock(server_.mutex);
            busy = true;
        }
        auto request = std::make_shared<HttpRequest>();
        request->method = framer_.method();
        request->target = framer_.target();
        request->path = path_of(request->target);
        request->version = framer_.version();
        request->headers = framer_.fields();
        request->body = framer_.take_body();
        request->remote_addr = address_;
        server_.workers.enqueue([self = shared_from_this(), request] {
            // Cut at the hard stop while it waited: nobody is left to answer.
            if (self->gone_) return;
            HttpResponse response;
            try {
                response = self->server_.handler(*request);
            } catch (const std::exception& e) {
                response = {
                    500,
                    R"({"status":"failed","statusCode":500,"message":"The server had an internal error."})",
                    "application/json"};
                log_event(LogLevel::Error, fmt::format("internal error: {}", e.what()));
            }
            asio::post(self->executor(), [self, request, response = std::move(response)]() mutable {
                self->respond(*request, std::move(response));
            });
        });
    }

    void respond(const HttpRequest& request, HttpResponse response) {
        if (phase_ != Phase::Handling) return;  // cut at the hard stop meanwhile
        ++served_;
        // HTTP/1.0 closes unless asked to keep alive; HTTP/1.1 keeps alive unless asked to close.
        const std::string_view connection = request.header("Connection");
        const bool client_closes = request.version == "HTTP/1.0" ? !has_option(connection, "keep-alive")
                                                                 : has_option(connection, "close");
        close_after_ = client_closes || served_ >= server_.limits.keep_alive_requests || server_.draining;
        out_ = fmt::format("HTTP/1.1 {} {}\r\n", response.status, status_phrase(response.status));
        if (close_after_) out_ += "Connection: close\r\n";
        out_ += fmt::format("Content-Length: {}\r\nContent-Type: {}\r\n", response.body.size(),
                            response.content_type);
        if (!close_after_) {
            const auto idle =
                std::chrono::duration_cast<std::chrono::seconds>(server_.limits.keep_alive_idle);
            out_ += fmt::format("Keep-Alive: timeout={}, max={}\r\n", idle.count(),
                                server_.limits.keep_alive_requests - served_);
        }
        out_ += "\r\n";
        if (request.method != "HEAD") out_ += response.body;
        phase_ = Phase::Writing;
        // The answer gets a deadline of its own: a client that does not read is cut off.
        arm(Clock::now() + server_.limits.request_deadline);
        asio::async_write(
            socket_, asio::buffer(out_),
            [self = shared_from_this()](const asio::error_code& ec, std::size_t) { self->written(ec); });
    }

    void written(const asio::error_code& ec) {
        if (phase_ != Phase::Writing) return;
        if (ec) return close();
        out_.clear();
        out_.shrink_to_fit();
        {
            std::lock_guard lock(server_.mutex);
            busy = false;
        }
        if (close_after_) return close();
        if (!pending_.empty()) {
            begin_request();
            const std::string data = std::move(pending_);
            pending_.clear();
            return take(data);
        }
        if (server_.draining) return close();
        phase_ = Phase::Idle;
        pending_.shrink_to_fit();
        arm(Clock::now() + server_.limits.keep_alive_idle);
        wait_readable();
    }

    // Answers a refused request and closes: our side first, then, after a moment in which what
    // the client still sends is dropped, the socket.
    void refuse(int status, std::string_view reason) {
        if (server_.on_refused) server_.on_refused(framer_.method(), framer_.target(), status, reason);
        phase_ = Phase::Refusing;
        {
            std::lock_guard lock(server_.mutex);
            busy = false;
        }
        asio::error_code cancel_ec;
        socket_.cancel(cancel_ec);  // the wait for more of the request
        out_ = refusal_reply(status);
        arm(Clock::now() + kRefusalLinger);
        asio::async_write(socket_, asio::buffer(out_),
                          [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                              if (self->phase_ != Phase::Refusing) return;
                              if (ec) return self->close();
                              asio::error_code shut;
                              self->socket_.shutdown(tcp::socket::shutdown_send, shut);
                              self->linger();
                          });
    }
    void linger() {
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](const asio::error_code& ec) {
            if (self->phase_ != Phase::Refusing) return;
            if (ec) return self->close();
            thread_local char sink[kReadBuffer];
            asio::error_code read_ec;
            const std::size_t n = self->socket_.read_some(asio::buffer(sink), read_ec);
            if (read_ec == asio::error::would_block || read_ec == asio::error::try_again)
                return self->linger();
            if (read_ec || n == 0) return self->close();
            self->dropped_ += n;
            if (self->dropped_ >= kRefusalDrainBytes) return self->close();
            self->linger();
        });
    }

    HttpServer::Impl& server_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    std::uint64_t timer_generation_ = 0;
    std::string address_;
    int fd_;
    bool released_ = false;
    std::atomic<bool> gone_{false};  // closed; read by a worker about to handle its request
    Phase phase_ = Phase::Reading;
    RequestFramer framer_;
    std::string pending_;
    std::string out_;
    int served_ = 0;
    bool close_after_ = false;
    std::size_t dropped_ = 0;
};

void HttpServer::Impl::accept() {
    acceptor.async_accept(asio::make_strand(io), [this](const asio::error_code& ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (draining) return;  // the socket closes as it goes
        if (ec) {
            // Out of file descriptors, most likely: try again in a moment instead of spinning.
            const auto now = Clock::now();
            if (now - last_accept_error_log >= std::chrono::seconds(1)) {
                last_accept_error_log = now;
                log_event(LogLevel::Warning, fmt::format("accepting a connection failed: {}", ec.message()));
            }
            accept_retry.expires_after(std::chrono::milliseconds(50));
            accept_retry.async_wait([this](const asio::error_code& wait_ec) {
                if (!wait_ec) accept();
            });
            return;
        }
        accepted(std::move(socket));
        accept();
    });
}

void HttpServer::Impl::accepted(tcp::socket socket) {
    asio::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    if (ec) return;  // gone already
    auto conn = std::make_shared<Connection>(*this, std::move(socket), peer.address().to_string());
    if (!admit(peer.address().to_string(), *conn)) {
        (void)::send(conn->fd(), kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        conn->close();
        return;
    }
    // Everything of a connection runs on its own strand, from the start.
    asio::post(conn->executor(), [conn] { conn->start(); });
}

// Over its own limit an address is refused. When the server as a whole is full, the newest idle
// or still-arriving connection of the address holding the most is closed to make room, as long
// as that address holds more than the newcomer's does (a player's previous connection may still
// be closing): so whoever fills the server with slow connections loses them to everyone else,
// and a normal player is never the one turned away. Only when no address holds more than the
// newcomer's is the newcomer refused.
bool HttpServer::Impl::admit(const std::string& address, Connection& conn) {
    std::lock_guard lock(mutex);
    Holder& mine = per_address[address];
    const bool within_share = mine.count < limits.max_per_address;
    bool room = within_share && open - evicting < limits.max_connections;
    if (within_share && !room) {
        Holder* most = nullptr;
        for (auto& [other, holder] : per_address) {
            if (&holder != &mine && (!most || holder.count > most->count)) most = &holder;
        }
        if (most && most->count > mine.count) {
            for (auto it = most->open.rbegin(); it != most->open.rend(); ++it) {
                Connection* victim = *it;
                if (victim->busy || victim->evicted) continue;
                // The victim's socket stays open while it is listed here (it leaves the list, under
                // this mutex, before it closes), so its descriptor is still its own. Its strand sees
                // the end at once and closes it.
                (void)::send(victim->fd(), kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                ::shutdown(victim->fd(), SHUT_RDWR);
                victim->evicted = true;
                --most->count;  // no longer counted against its address's share
                ++evicting;
                ++evicted;
                room = true;
                break;
            }
        }
    }
    if (!room) {
        if (mine.count == 0 && mine.open.empty()) per_address.erase(address);
        ++refused;
        const auto now = Clock::now();
        if (now - last_refusal_log >= std::chrono::seconds(1)) {
            last_refusal_log = now;
            log_event(LogLevel::Warning,
                      fmt::format("refused connections over the limits: {} so far", refused));
        }
        return false;
    }
    ++mine.count;
    mine.open.push_back(&conn);
    ++open;
    return true;
}

void HttpServer::Impl::release(const std::string& address, Connection& conn) {
    std::lock_guard lock(mutex);
    const auto it = per_address.find(address);
    if (it == per_address.end()) return;
    Holder& holder = it->second;
    const auto listed = std::find(holder.open.begin(), holder.open.end(), &conn);
    if (listed == holder.open.end()) return;  // never admitted
    holder.open.erase(listed);
    --open;
    if (conn.evicted) {
        --evicting;
    } else {
        --holder.count;
    }
    if (holder.count <= 0 && holder.open.empty()) per_address.erase(it);
}

void HttpServer::Impl::connection_ended() {
    std::lock_guard lock(mutex);
    --alive;
    if (alive == 0) ended.notify_all();
}

// Runs `action` on the strand of every open connection. The strong references are taken under the
// mutex but dropped outside it: a connection's last reference ending here would release it, which
// takes the mutex.
void HttpServer::Impl::each_connection(void (Connection::*action)()) {
    std::vector<std::shared_ptr<Connection>> all;
    {
        std::lock_guard lock(mutex);
        for (auto& [address, holder] : per_address) {
            for (Connection* conn : holder.open) {
                if (auto strong = conn->weak_from_this().lock()) all.push_back(std::move(strong));
            }
        }
    }
    for (auto& conn : all) asio::post(conn->executor(), [conn, action] { ((*conn).*action)(); });
}

HttpServer::HttpServer(ConnectionLimits limits, FramingLimits framing, int io_threads, int max_workers)
    : impl_(std::make_shared<Impl>(limits, framing, io_threads, max_workers)) {}

HttpServer::~HttpServer() = default;

void HttpServer::set_handler(Handler handler) { impl_->handler = std::move(handler); }
void HttpServer::on_refused(RefusedHandler handler) { impl_->on_refused = std::move(handler); }

int HttpServer::listen(const std::string& host, int port, bool reuse_port, int backlog, std::string& error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (reuse_port) ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        ::close(fd);
        error = "not an IPv4 address";
        return -1;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
        error = errno == EADDRINUSE ? "address already in use" : std::strerror(errno);
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    asio::error_code ec;
    impl_->acceptor.assign(tcp::v4(), fd, ec);
    if (ec) {
        ::close(fd);
        error = ec.message();
        return -1;
    }
    return ntohs(addr.sin_port);
}

void HttpServer::run() {
    Impl& s = *impl_;
    auto guard = asio::make_work_guard(s.io);
    asio::post(s.io, [&s] {
        if (!s.draining) s.accept();
    });
    std::vector<std::thread> threads;
    for (int i = 0; i < s.io_threads; ++i) threads.emplace_back([&s] { s.io.run(); });
    {
        // Until a drain has begun and every connection has ended; at the hard stop whatever is
        // left is closed (a handler still running finishes, its answer goes nowhere).
        std::unique_lock lock(s.mutex);
        s.ended.wait(lock, [&] { return s.draining.load(); });
        bool cut = false;
        while (s.alive > 0) {
            if (cut) {
                s.ended.wait(lock);
            } else if (s.ended.wait_until(lock, s.hard_stop_at()) == std::cv_status::timeout) {
                cut = true;
                lock.unlock();
                s.each_connection(&Connection::close);
                lock.lock();
            }
        }
    }
    guard.reset();
    s.io.stop();
    for (auto& t : threads) t.join();
}

void HttpServer::begin_drain(Clock::time_point hard_stop) {
    Impl& s = *impl_;
    s.hard_stop = hard_stop.time_since_epoch().count();
    {
        std::lock_guard lock(s.mutex);
        s.draining = true;
    }
    s.ended.notify_all();
    asio::post(s.io, [&s] {
        asio::error_code ec;
        s.acceptor.close(ec);
        s.accept_retry.cancel();
        s.each_connection(&Connection::drain);
    });
}

std::int64_t HttpServer::refused_connections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->refused;
}

std::int64_t HttpServer::evicted_connections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->evicted;
}

int HttpServer::open_connections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->open;
}

}  // namespace busline::reward

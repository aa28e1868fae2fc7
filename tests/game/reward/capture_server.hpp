/*
 * Gives the client tests a real loopback endpoint whose traffic they can inspect. The constructor
 * binds and listens, then starts a thread that takes connections one by one through reading,
 * parsing, reply lookup and answering. The test thread and the server thread share the recorded
 * requests and the replies under one mutex, while an atomic flag ends the loop. A reply has to be
 * set before its request is handled, otherwise the default one goes out.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the reward client's tests: it records every request
// exactly as it arrived on the socket (request line, header lines in order, body bytes) and
// answers with the reply set for its path. One connection at a time, "Connection: close" on
// every reply; enough for a client that sends a handful of requests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

class CaptureServer {
  public:
    struct Request {
        std::string method, target, version;
        std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
        std::string body;

        /// Header value by name (any case), or "<none>" when the request has no such header.
        std::string headerOr(const std::string& name) const {
            auto* v = header(name);
            return v ? *v : "<none>";
        }
        /// Header value by name (any case), or nullptr.
        const std::string* header(const std::string& name) const {
            // The first match wins when a header is repeated. The pointer refers into this
            // Request, so it is valid no longer than the Request itself.
            for (auto& [k, v] : headers)
                if (lower(k) == lower(name)) return &v;
            return nullptr;
        }
    };
    struct Reply {
        int status = 200;
        std::string body = "{}";
    };

    CaptureServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listen_ < 0) throw std::runtime_error("socket");
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, so several servers can run side by side;
        // getsockname reads the choice back after bind.
        a.sin_port = 0;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 16) != 0)
            throw std::runtime_error("bind/listen");
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, once the socket listens and every member is constructed, because the
        // thread uses them at once.
        thread_ = std::thread([this] { serve(); });
    }
    ~CaptureServer() {
        // The order matters: the flag ends the loop, join waits for a request in progress, and the
        // socket is closed when the thread no longer uses it.
        stop_ = true;
        thread_.join();
        ::close(listen_);
    }
    // The running thread holds this object's address, so a copy or an assignment could not take it
    // over.
    CaptureServer(const CaptureServer&) = delete;
    CaptureServer& operator=(const CaptureServer&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

    /// The reply for requests to `path` from now on (default: 200 with "{}").
    void replyTo(const std::string& path, Reply r) {
        std::lock_guard lock(mutex_);
        replies_[path] = std::move(r);
    }
    // Returns a copy made under the lock, so a test can walk it while the thread records more.
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }
    // Forgets the recorded requests but keeps the replies that were set.
    void clear() {
        std::lock_guard lock(mutex_);
        requests_.clear();
    }

    static std::string lower(std::string s) {
        // tolower is undefined for negative values, hence the cast for bytes above 127.
        for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

  private:
    void serve() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            // The 20 ms limit makes the loop look at stop_ again even when nobody connects.
            if (::poll(&p, 1, 20) <= 0) continue;
            int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            handle(c);
            ::close(c);
        }
    }

    // Reads one request (headers, then Content-Length bytes of body), records it, answers.
    void handle(int c) {
        std::string data;
        std::size_t headerEnd = std::string::npos;
        // Total bytes wanted: a 40-byte head, 4 for the blank line and a Content-Length of 10 make
        // 54.
        std::size_t need = 0;
        char buf[4096];
        while (true) {
            if (headerEnd == std::string::npos) {
                // Searches all the data so far, so an end marker split over two reads is still
                // found.
                headerEnd = data.find("\r\n\r\n");
                if (headerEnd != std::string::npos)
                    need = headerEnd + 4 + contentLength(data.substr(0, headerEnd));
            }
            // Tested before waiting, so a request that has arrived in full is answered without
            // another poll.
            if (headerEnd != std::string::npos && data.size() >= need) break;
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) return;  // a client that stalls is not recorded
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            // A connection that closes or fails before the request is complete leaves no record.
            if (n <= 0) return;
            data.append(buf, std::size_t(n));
        }
        Request r = parse(data.substr(0, headerEnd));
        r.body = data.substr(headerEnd + 4, need - headerEnd - 4);
        Reply reply;
        {
            // One lock covers the lookup and the recording, and it is released before the slow
            // send.
            std::lock_guard lock(mutex_);
            // The target must match exactly, query string included.
            if (auto it = replies_.find(r.target); it != replies_.end()) reply = it->second;
            // Recorded before the answer goes out, so a client that has its reply can count on the
            // request being listed.
            requests_.push_back(std::move(r));
        }
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) +
                          " Captured\r\n"
                          "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                          std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
        // send may take part of the data, so the loop goes on from where it stopped.
        for (std::size_t sent = 0; sent < out.size();) {
            // MSG_NOSIGNAL turns a client that has hung up into an error return instead of a
            // SIGPIPE that would end the process.
            ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += std::size_t(n);
        }
    }

    static std::size_t contentLength(const std::string& head) {
        Request r = parse(head);
        auto* v = r.header("Content-Length");
        return v ? std::stoul(*v) : 0;
    }

    static Request parse(const std::string& head) {
        Request r;
        std::size_t pos = 0;
        bool first = true;
        // The head is cut before its final line break, so the last line ends at head.size(), and
        // the step of two past it ends the loop.
        while (pos <= head.size()) {
            auto end = head.find("\r\n", pos);
            if (end == std::string::npos) end = head.size();
            std::string line = head.substr(pos, end - pos);
            pos = end + 2;
            if (first) {
                // In "POST /register HTTP/1.1" the spaces are at 4 and 14, which gives a target of
                // 9 characters starting at 5.
                auto s1 = line.find(' '), s2 = line.rfind(' ');
                r.method = line.substr(0, s1);
                r.target = line.substr(s1 + 1, s2 - s1 - 1);
                r.version = line.substr(s2 + 1);
                first = false;
            } else if (auto colon = line.find(':'); colon != std::string::npos) {
                // Split at the first colon, so a Host value keeps the colon before its port.
                std::string v = line.substr(colon + 1);
                // Removes leading spaces; a value of nothing but spaces becomes empty.
                v.erase(0, v.find_first_not_of(' '));
                r.headers.emplace_back(line.substr(0, colon), v);
            }
        }
        return r;
    }

    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::map<std::string, Reply> replies_;
};

}  // namespace testing_support

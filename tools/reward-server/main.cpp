// busline-server: the reward server the game's account screen talks to. Loopback only; put a TLS
// reverse proxy in front of it to serve players over the network.
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <httplib.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "password_hasher.hpp"
#include "reward_service.hpp"
#include "server_settings.hpp"
#include "sqlite_account_store.hpp"
#include "token_signer.hpp"

namespace fs = std::filesystem;
using namespace busline::reward;

namespace {

constexpr const char* kHost = "127.0.0.1";
// A UserModel with generous strings is well under this; larger bodies get 413 before any parsing.
constexpr std::size_t kMaxBodyBytes = 16 * 1024;
constexpr int kIoTimeoutSeconds = 5;
constexpr int kListenBacklog = 128;

// Both the routes in main and the path names allowed in the log come from this list, so a new
// endpoint is added here.
constexpr const char* kEndpoints[] = {"/register",     "/userInfo",  "/rewardPoint",
                                      "/updateWallet", "/claimCoin", "/claimPaypal"};

// The packaged cpp-httplib listens with a backlog of 5, which refuses bursts of connections
// (dozens of players finishing a level at once). Calling listen() again on the bound socket only
// raises the backlog on Linux.
class RewardHttpServer : public httplib::Server {
  public:
    void widen_backlog(int backlog) { ::listen(svr_sock_, backlog); }
};

// Keeps lines whole when several connection threads log at once.
std::mutex log_mutex;

// One line a request: time, endpoint, HTTP status, outcome. Never the token, never the password.
void log_request(std::string_view method, std::string_view path, int http_status, std::string_view outcome) {
    // Cut to whole seconds, because %T would otherwise print the clock's fractions as well.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    std::lock_guard lock(log_mutex);
    fmt::print(stderr, "{:%FT%TZ} {} {} {} {}\n", now, method, path, http_status, outcome);
    std::fflush(stderr);
}

// Returns the matching constant rather than the caller's text, so a request can't put line breaks
// or made-up entries in the log. The view stays valid because it points to a string literal.
std::string_view known_path(std::string_view path) {
    for (const char* e : kEndpoints) {
        if (path == e) return e;
    }
    return "(unknown path)";
}

// Works like known_path. The comparison is case-sensitive, so "get" is logged as another method.
std::string_view known_method(std::string_view method) {
    for (const char* m : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
        if (method == m) return m;
    }
    return "(other method)";
}

// Takes XDG_DATA_HOME if it is set and not empty, else .local/share under HOME, else the same
// under the working directory. With only HOME=/home/player this gives
// /home/player/.local/share/busline-server/reward.sqlite.
fs::path default_database() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    const fs::path base = xdg && *xdg ? fs::path(xdg) : fs::path(home && *home ? home : ".") / ".local/share";
    return base / "busline-server" / "reward.sqlite";
}

}  // namespace

int main(int argc, char** argv) {
    // Stop cleanly on SIGINT/SIGTERM: the signals are blocked from the
    // start in every thread and taken by sigwait once the server runs.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    CLI::App app{"Busline reward server: accounts, point credits and payout claims for the game"};
    int port = 8787;
    std::string db_file = default_database().string();
    std::string settings_file;
    int threads = static_cast<int>(std::max(8u, std::thread::hardware_concurrency()));
    unsigned long long pwhash_ops = PasswordHasher::interactive_opslimit();
    std::size_t pwhash_mem = PasswordHasher::interactive_memlimit();
    app.add_option("--port", port, "TCP port on 127.0.0.1; 0 picks a free one")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    app.add_option("--db", db_file, "SQLite database file (created when missing)")->capture_default_str();
    app.add_option("--settings", settings_file, "the game's settings file ([reward] and [server] tables)")
        ->required()
        ->check(CLI::ExistingFile);
    app.add_option("--threads", threads, "worker threads and database connections")
        ->check(CLI::Range(1, 256));
    app.add_option("--pwhash-opslimit", pwhash_ops, "Argon2id passes (default: libsodium interactive)")
        ->check(CLI::Range(static_cast<double>(PasswordHasher::min_opslimit()), 1e6));
    app.add_option("--pwhash-memlimit", pwhash_mem,
                   "Argon2id memory in bytes (default: libsodium interactive)")
        ->check(CLI::Range(static_cast<double>(PasswordHasher::min_memlimit()), 4.0 * 1024 * 1024 * 1024));
    CLI11_PARSE(app, argc, argv);

    // The database holds password hashes and payout addresses: owner-only, like the token key.
    ::umask(0077);
    if (sodium_init() < 0) {
        fmt::print(stderr, "busline-server: libsodium failed to start\n");
        return 1;
    }
    const auto loaded = load_server_settings(settings_file);
    if (const auto* error = std::get_if<SettingsError>(&loaded)) {
        fmt::print(stderr, "busline-server: {}\n", error->message);
        return 2;
    }
    const ServerSettings& settings = std::get<ServerSettings>(loaded);

    const fs::path db_path = fs::absolute(db_file);
    std::error_code ec;
    fs::create_directories(db_path.parent_path(), ec);
    const fs::path secret_path = resolve_secret_path(settings.token_secret_file, db_path);
    KeyFileResult key = load_or_create_key(secret_path);
    if (key.key.empty()) {
        fmt::print(stderr, "busline-server: {}\n", key.error);
        return 2;
    }
    if (key.created)
        fmt::print(stderr, "busline-server: created a new token key in {}\n", secret_path.string());
    const TokenSigner tokens(std::move(key.key));
    const PasswordHasher passwords(pwhash_ops, pwhash_mem, std::max(1, threads / 2));

    std::unique_ptr<SqliteAccountStore> store;
    try {
        store = std::make_unique<SqliteAccountStore>(db_path, threads);
    } catch (const StorageError& e) {
        fmt::print(stderr, "busline-server: {}\n", e.what());
        return 2;
    }
    RewardService service(*store, tokens, passwords,
                          {settings.proof, settings.proof_window_seconds, settings.token_lifetime_days});

    RewardHttpServer server;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    server.set_payload_max_length(kMaxBodyBytes);
    server.set_read_timeout(kIoTimeoutSeconds, 0);
    server.set_write_timeout(kIoTimeoutSeconds, 0);
    server.set_keep_alive_timeout(kIoTimeoutSeconds);
    server.set_keep_alive_max_count(1000);
    server.set_tcp_nodelay(true);
    for (const char* endpoint : kEndpoints) {
        server.Post(endpoint, [&service, endpoint](const httplib::Request& req, httplib::Response& res) {
            Reply reply;
            try {
                reply = service.handle(endpoint, req.body, req.get_header_value("Authorization"));
            } catch (const std::exception& e) {
                reply = {
                    500,
                    R"({"status":"failed","statusCode":500,"message":"The server had an internal error."})",
                    fmt::format("internal error: {}", e.what())};
            }
            res.status = reply.http_status;
            res.set_content(reply.body, "application/json");
            log_request("POST", endpoint, reply.http_status, reply.outcome);
        });
    }
    // Requests the handlers never saw: unknown paths or methods, oversized bodies, bad request lines.
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            const std::string message =
                res.status == 413 ? "The request is too large." : "The request was not understood.";
            res.set_content(
                fmt::format(R"({{"status":"failed","statusCode":{},"message":"{}"}})", res.status, message),
                "application/json");
            log_request(known_method(req.method), known_path(req.path), res.status,
                        res.status == 413 ? "refused: body too large" : "refused");
            return httplib::Server::HandlerResponse::Handled;
        }));

    int bound = port;
    if (port == 0) {
        bound = server.bind_to_any_port(kHost);
    } else if (!server.bind_to_port(kHost, port)) {
        bound = -1;
    }
    if (bound <= 0) {
        fmt::print(stderr, "busline-server: cannot listen on {}:{}\n", kHost, port);
        return 1;
    }
    server.widen_backlog(kListenBacklog);
    fmt::print("listening on {}:{}\n", kHost, bound);
    std::fflush(stdout);

    // stop() does nothing before the accept loop runs, so a signal that comes early keeps asking
    // until the loop has ended.
    std::atomic<bool> loop_ended{false};
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        while (!loop_ended) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const bool ok = server.listen_after_bind();
    loop_ended = true;
    if (!ok) {
        fmt::print(stderr, "busline-server: the listening socket failed\n");
        // Wake the stopper so it can be joined.
        kill(getpid(), SIGTERM);
    }
    stopper.join();
    fmt::print(stderr, "busline-server: stopped\n");
    return ok ? 0 : 1;
}

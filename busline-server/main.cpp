// busline-server: the reward server the game's account screen talks to. Loopback only; put a TLS
// reverse proxy (or a load balancer over several instances sharing one PostgreSQL database) in
// front of it to serve players over the network.
#include <arpa/inet.h>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <signal.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "account_store.hpp"
#include "http_server.hpp"
#include "password_hasher.hpp"
#include "reward_service.hpp"
#include "server_log.hpp"
#include "server_metrics.hpp"
#include "server_settings.hpp"
#include "token_signer.hpp"

namespace fs = std::filesystem;
using namespace busline::reward;

namespace {

constexpr const char* kHost = "127.0.0.1";
// A UserModel with generous strings is well under this; larger bodies get 413 before any parsing.
constexpr std::size_t kMaxBodyBytes = 16 * 1024;
constexpr int kListenBacklog = 1024;

constexpr const char* kEndpoints[] = {"/register",     "/userInfo",  "/rewardPoint",
                                      "/updateWallet", "/claimCoin", "/claimPaypal"};

std::string_view known_path(std::string_view path) {
    for (const char* e : kEndpoints) {
        if (path == e) return e;
    }
    return "(unknown path)";
}

std::string_view known_method(std::string_view method) {
    for (const char* m : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
        if (method == m) return m;
    }
    return "(other method)";
}

fs::path default_database() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    const fs::path base = xdg && *xdg ? fs::path(xdg) : fs::path(home && *home ? home : ".") / ".local/share";
    return base / "busline-server" / "reward.sqlite";
}

// The caller's address for the per-address limits: the peer, or behind a trusted load balancer
// the address it appended last to X-Forwarded-For (earlier entries are the client's own say).
std::string client_address(const HttpRequest& req, bool trust_forwarded_for) {
    if (trust_forwarded_for && req.has_header("X-Forwarded-For")) {
        std::string_view list = req.header("X-Forwarded-For");
        if (const auto comma = list.rfind(','); comma != std::string_view::npos)
            list.remove_prefix(comma + 1);
        while (!list.empty() && list.front() == ' ') list.remove_prefix(1);
        while (!list.empty() && list.back() == ' ') list.remove_suffix(1);
        if (!list.empty() && list.size() <= 64) return std::string(list);
    }
    return req.remote_addr;
}

// A URI may carry a password: the log names only its host part.
std::string describe_db(const std::string& db) {
    if (!is_postgres_uri(db)) return db;
    const auto scheme_end = db.find("://") + 3;
    const auto at = db.find('@', scheme_end);
    const auto host = at == std::string::npos ? scheme_end : at + 1;
    return db.substr(0, scheme_end) + db.substr(host, db.find_first_of("/?", host) - host);
}

// The methods HTTP/1.1 defines: any other is not understood (400); a known one on a path or with a
// method no endpoint takes is not found (404).
bool known_http_method(std::string_view method) {
    for (const char* m :
         {"GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"}) {
        if (method == m) return true;
    }
    return false;
}

HttpResponse failure(int status, std::string_view message) {
    return {status, fmt::format(R"({{"status":"failed","statusCode":{},"message":"{}"}})", status, message),
            "application/json"};
}

// A server holds a socket per connection, the database's and the log's: the soft limit on open
// files goes up to the hard one, so the connection cap and not the descriptor limit is what holds.
void raise_open_files_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Stop cleanly on SIGINT/SIGTERM: the signals are blocked from the start in every thread (call it
// before any starts) and taken by sigwait once the server runs.
sigset_t block_stop_signals() {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    return stop_signals;
}

struct Options {
    int port = 8787;
    std::string db_file = default_database().string();
    std::string settings_file;
    std::string key_file;
    int threads = static_cast<int>(std::max(8u, std::thread::hardware_concurrency()));
    unsigned long long pwhash_ops = PasswordHasher::interactive_opslimit();
    std::size_t pwhash_mem = PasswordHasher::interactive_memlimit();
    int admin_port = 0;
    std::string admin_address = kHost;
    bool reuse_port = false;
};

// The command line into `o`; the exit code when the process ends here (--help, --version, or 2 for
// a command line that cannot be read).
std::optional<int> parse_command_line(int argc, char** argv, Options& o) {
    CLI::App app{"Busline reward server: accounts, point credits and payout claims for the game"};
    app.add_option("--port", o.port, "TCP port on 127.0.0.1; 0 picks a free one")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    app.add_option("--db", o.db_file,
                   "SQLite database file (created when missing), or a postgresql:// URI shared by several"
                   " instances")
        ->capture_default_str();
    app.add_option("--token-key", o.key_file,
                   "token signing key file; overrides [server] token_secret_file (every instance of one"
                   " service must read the same key)");
    app.add_option("--settings", o.settings_file, "the game's settings file ([reward] and [server] tables)")
        ->required()
        ->check(CLI::ExistingFile);
    app.add_option("--threads", o.threads, "database connections (requests beyond wait for one)")
        ->check(CLI::Range(1, 256));
    app.add_option("--pwhash-opslimit", o.pwhash_ops, "Argon2id passes (default: libsodium interactive)")
        ->check(CLI::Range(static_cast<double>(PasswordHasher::min_opslimit()), 1e6));
    app.add_option("--pwhash-memlimit", o.pwhash_mem,
                   "Argon2id memory in bytes (default: libsodium interactive)")
        ->check(CLI::Range(static_cast<double>(PasswordHasher::min_memlimit()), 4.0 * 1024 * 1024 * 1024));
    app.add_option("--admin-port", o.admin_port,
                   "TCP port of /healthz, /readyz and /metrics; 0 picks a free one and prints it")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    app.add_option("--admin-address", o.admin_address,
                   "address of the admin port (keep it off the public network)")
        ->capture_default_str();
    app.add_flag("--reuse-port", o.reuse_port,
                 "share the port with other processes that ask for the same (SO_REUSEPORT); without it a"
                 " port in use is refused");
    app.set_version_flag("--version", fmt::format("busline-server {}", BUSLINE_SERVER_VERSION));
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end with 0; a command line that cannot be read is a usage error.
        return app.exit(e) == 0 ? 0 : 2;
    }
    return std::nullopt;
}

// The token signing key, created on first start; empty (and logged) when it cannot be read or made.
std::vector<unsigned char> token_key(const Options& o, const ServerSettings& settings, bool postgres) {
    // A relative key file lives in the server's data folder: the SQLite file's folder, or for
    // PostgreSQL the default data folder.
    const fs::path data_anchor = postgres ? default_database() : fs::absolute(o.db_file);
    std::error_code ec;
    if (!postgres) fs::create_directories(data_anchor.parent_path(), ec);
    const fs::path secret_path =
        resolve_secret_path(o.key_file.empty() ? settings.token_secret_file : o.key_file, data_anchor);
    KeyFileResult key = load_or_create_key(secret_path);
    if (key.key.empty()) {
        log_event(LogLevel::Error, fmt::format("{}", key.error));
        return {};
    }
    if (key.created)
        log_event(LogLevel::Info, fmt::format("created a new token key in {}", secret_path.string()));
    return std::move(key.key);
}

ServiceConfig service_config(const ServerSettings& settings) {
    ServiceConfig config{settings.proof, settings.proof_window_seconds, settings.token_lifetime_days};
    config.credits = {settings.credit_interval_seconds, settings.credit_seconds_per_level,
                      settings.credit_burst, settings.daily_point_cap};
    config.max_init_point = static_cast<std::int32_t>(settings.max_init_point);
    config.accounts_per_address_per_hour = settings.accounts_per_address_per_hour;
    const std::int64_t first = settings.signin_first_wait_seconds;
    config.signin_per_pair = {settings.signin_free_failures, first, settings.signin_max_wait_seconds, 3600};
    config.signin_per_name = {settings.signin_name_free_failures, first,
                              settings.signin_name_max_wait_seconds, 3600};
    config.signin_per_address = {settings.signin_address_free_failures, first,
                                 settings.signin_max_wait_seconds, 3600};
    return config;
}

ConnectionLimits connection_limits(const ServerSettings& settings) {
    ConnectionLimits limits;
    limits.max_connections = static_cast<int>(settings.max_connections);
    limits.max_per_address = static_cast<int>(settings.max_connections_per_address);
    limits.request_deadline = std::chrono::seconds(settings.request_deadline_seconds);
    limits.keep_alive_idle = std::chrono::seconds(settings.keep_alive_seconds);
    limits.keep_alive_requests = static_cast<int>(settings.keep_alive_requests);
    return limits;
}

// A connection the server turned away before any endpoint saw it: counted and logged.
HttpServer::RefusedHandler refusal_logger(ServerMetrics& metrics) {
    return [&metrics](std::string_view method, std::string_view target, int status, std::string_view reason) {
        const std::string outcome = fmt::format("refused: {}", reason);
        metrics.request(known_path(target), status, 0);
        metrics.refusal(outcome);
        log_request(known_method(method), known_path(target), status, outcome, 0);
    };
}

// The players' endpoints: each POST goes to the service, timed, counted and logged.
HttpServer::Handler api_handler(RewardService& service, const ServerSettings& settings,
                                ServerMetrics& metrics) {
    return [&service, &settings, &metrics](const HttpRequest& req) -> HttpResponse {
        // Requests no endpoint takes: methods HTTP does not know, other paths or methods.
        const std::string_view endpoint = known_path(req.path);
        if (!known_http_method(req.method) || req.method != "POST" || endpoint == "(unknown path)") {
            const bool understood = known_http_method(req.method);
            const int status = understood ? 404 : 400;
            const char* outcome = understood ? "refused: unknown path or method" : "refused: not understood";
            const std::string_view path = understood ? endpoint : std::string_view("(unknown path)");
            metrics.request(path, status, 0);
            metrics.refusal(outcome);
            log_request(known_method(req.method), path, status, outcome, 0);
            return failure(status, "The request was not understood.");
        }
        const auto started = std::chrono::steady_clock::now();
        metrics.begin_request();
        Reply reply;
        const auto internal_error = [](const std::exception& e) {
            return Reply{
                500, R"({"status":"failed","statusCode":500,"message":"The server had an internal error."})",
                fmt::format("internal error: {}", e.what())};
        };
        try {
            reply = service.handle(endpoint, req.body, req.header("Authorization"),
                                   client_address(req, settings.trust_forwarded_for));
        } catch (const StorageError& e) {
            metrics.store_error();
            reply = internal_error(e);
        } catch (const std::exception& e) {
            reply = internal_error(e);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        metrics.request(endpoint, reply.http_status, seconds);
        if (reply.outcome.rfind("refused", 0) == 0) metrics.refusal(reply.outcome);
        metrics.end_request();
        log_request("POST", endpoint, reply.http_status, reply.outcome, seconds * 1000);
        return {reply.http_status, std::move(reply.body), "application/json"};
    };
}

// The admin port: health, readiness and metrics for the operator's tools, on loopback unless
// told otherwise (it is not for players, and carries nothing of theirs).
HttpServer::Handler admin_handler(const std::atomic<bool>& ready, AccountStore& store, HttpServer& server,
                                  ServerMetrics& metrics) {
    return [&ready, &store, &server, &metrics](const HttpRequest& req) -> HttpResponse {
        const bool get = req.method == "GET" || req.method == "HEAD";
        if (get && req.path == "/healthz") return {200, "ok\n", "text/plain"};
        if (get && req.path == "/readyz") {
            // Ready while not stopping and the database answers.
            bool up = ready.load();
            if (up) {
                try {
                    (void)store.find_by_id(0);
                } catch (const std::exception&) {
                    up = false;
                }
            }
            return {up ? 200 : 503, up ? "ready\n" : "not ready\n", "text/plain"};
        }
        if (get && req.path == "/metrics") {
            ServerMetrics::Sources sources;
            sources.store_retries = [&] { return store.retries(); };
            sources.store_reconnects = [&] { return store.reconnects(); };
            sources.connections_refused = [&] { return server.refused_connections(); };
            sources.connections_evicted = [&] { return server.evicted_connections(); };
            return {200, metrics.render(sources), "text/plain; version=0.0.4"};
        }
        return {404, "", "text/plain"};
    };
}

// The accounts' database, or null (and logged) when it cannot be opened.
std::unique_ptr<AccountStore> open_store(const Options& o, bool postgres) {
    std::unique_ptr<AccountStore> store;
    try {
        store = open_account_store(postgres ? o.db_file : fs::absolute(o.db_file).string(), o.threads);
    } catch (const StorageError& e) {
        log_event(LogLevel::Error, fmt::format("{}", e.what()));
        return nullptr;
    }
    log_event(LogLevel::Info, fmt::format("store {}", describe_db(o.db_file)));
    return store;
}

// SIGTERM or SIGINT: stop accepting, finish what is in flight within the drain time; the server's
// run then returns and main exits 0.
void drain_on_stop_signal(const sigset_t& stop_signals, std::atomic<bool>& ready, HttpServer& server,
                          const ServerMetrics& metrics, const ServerSettings& settings) {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    ready = false;
    // Draining first: once the line is out, every answer already tells its client the
    // connection closes.
    server.begin_drain(std::chrono::steady_clock::now() +
                       std::chrono::seconds(settings.shutdown_deadline_seconds));
    log_event(LogLevel::Info,
              fmt::format("stopping: no new connections, {} request(s) in flight get up to {} s",
                          metrics.in_flight(), settings.shutdown_deadline_seconds));
}

}  // namespace

int main(int argc, char** argv) {
    const sigset_t stop_signals = block_stop_signals();
    std::signal(SIGPIPE, SIG_IGN);
    raise_open_files_limit();

    Options options;
    if (const auto exit_code = parse_command_line(argc, argv, options)) return *exit_code;

    // The database holds password hashes and payout addresses: owner-only, like the token key.
    ::umask(0077);
    if (sodium_init() < 0) {
        log_event(LogLevel::Error, "libsodium failed to start");
        return 1;
    }
    const auto loaded = load_server_settings(options.settings_file);
    if (const auto* error = std::get_if<SettingsError>(&loaded)) {
        log_event(LogLevel::Error, fmt::format("{}", error->message));
        return 2;
    }
    const ServerSettings& settings = std::get<ServerSettings>(loaded);

    const bool postgres = is_postgres_uri(options.db_file);
    std::vector<unsigned char> key = token_key(options, settings, postgres);
    if (key.empty()) return 2;
    const TokenSigner tokens(std::move(key));
    const int cores = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    // Each hash maps and faults in its own memory (64 MB at the interactive cost): by default no
    // more than two at once, so a storm of sign-ins cannot make the kernel stall the whole process
    // reclaiming memory while other players wait.
    const int hash_parallel =
        settings.hash_parallel > 0 ? static_cast<int>(settings.hash_parallel) : std::clamp(cores / 2, 1, 2);
    const PasswordHasher passwords(options.pwhash_ops, options.pwhash_mem, hash_parallel,
                                   static_cast<int>(settings.hash_queue));

    const std::unique_ptr<AccountStore> store = open_store(options, postgres);
    if (!store) return 2;
    RewardService service(*store, tokens, passwords, service_config(settings));

    const ConnectionLimits limits = connection_limits(settings);
    FramingLimits framing;
    framing.max_body_bytes = kMaxBodyBytes;
    // Sockets are waited on by a few threads; requests in flight (at most one per connection)
    // each get a worker while they are handled.
    const int io_threads = std::clamp(cores / 4, 2, 4);
    HttpServer server(limits, framing, io_threads, limits.max_connections + 16);
    ServerMetrics metrics;
    server.on_refused(refusal_logger(metrics));
    server.set_handler(api_handler(service, settings, metrics));

    std::string listen_error;
    const int bound = server.listen(kHost, options.port, options.reuse_port, kListenBacklog, listen_error);
    if (bound <= 0) {
        log_event(LogLevel::Error,
                  fmt::format("cannot listen on {}:{}: {}", kHost, options.port, listen_error));
        return 1;
    }

    std::atomic<bool> ready{true};
    ConnectionLimits admin_limits;
    admin_limits.max_connections = 64;
    admin_limits.max_per_address = 64;
    HttpServer admin(admin_limits, FramingLimits{}, 1, 2);
    admin.set_handler(admin_handler(ready, *store, server, metrics));
    const int admin_bound = admin.listen(options.admin_address, options.admin_port, false, 64, listen_error);
    if (admin_bound <= 0) {
        log_event(LogLevel::Error, fmt::format("cannot listen on {}:{} (admin): {}", options.admin_address,
                                               options.admin_port, listen_error));
        return 1;
    }
    std::thread admin_thread([&] { admin.run(); });

    fmt::print("listening on {}:{}\nadmin listening on {}:{}\n", kHost, bound, options.admin_address,
               admin_bound);
    std::fflush(stdout);

    std::thread stopper([&] { drain_on_stop_signal(stop_signals, ready, server, metrics, settings); });
    server.run();
    stopper.join();
    admin.stop();
    admin_thread.join();
    log_event(LogLevel::Info, "stopped");
    return 0;
}

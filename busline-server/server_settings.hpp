// The reward server's part of the game's settings file: the proof constants of [reward] and the
// [server] table. A missing or malformed key stops the start with a message naming it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "protocol/reward/proof.hpp"

namespace busline::reward {

struct ServerSettings {
    ProofConstants proof;
    // As written in the file; resolve_secret_path() turns a relative one into a full path.
    std::string token_secret_file;
    int token_lifetime_days = 30;
    // A proof's time may be this many seconds before or after the server's clock.
    int proof_window_seconds = 300;

    // Earning: the pace and daily cap of credits per account, and what a new account may bring.
    std::int64_t credit_interval_seconds = 20;
    std::int64_t credit_seconds_per_level = 1;
    std::int64_t credit_burst = 2;
    std::int64_t daily_point_cap = 1000000;
    std::int64_t max_init_point = 0;
    std::int64_t accounts_per_address_per_hour = 10;

    // Sign-in throttling. Failures allowed per (account name, address) and per address before
    // the backoff, which doubles up to signin_max_wait_seconds; and per account name from
    // devices that never held the account's token (strangers), whose wait stops at
    // signin_name_max_wait_seconds. The owner's devices never wait for others' guesses.
    std::int64_t signin_free_failures = 5;
    std::int64_t signin_address_free_failures = 50;
    std::int64_t signin_first_wait_seconds = 1;  // the wait the first failure past the free ones sets
    std::int64_t signin_max_wait_seconds = 900;
    std::int64_t signin_name_free_failures = 20;
    std::int64_t signin_name_max_wait_seconds = 300;

    // Connections of the built-in HTTP server.
    std::int64_t max_connections = 1024;
    std::int64_t max_connections_per_address = 32;
    std::int64_t request_deadline_seconds = 10;
    std::int64_t keep_alive_seconds = 5;
    std::int64_t keep_alive_requests = 1000;
    // On SIGTERM: how long requests in flight may take to finish before they are cut.
    std::int64_t shutdown_deadline_seconds = 10;

    // Password hashing: at most this many at once (0 = half the cores), and at most this many
    // sign-ins waiting for a turn; the rest are told the server is busy.
    std::int64_t hash_parallel = 0;
    std::int64_t hash_queue = 32;

    // Behind a load balancer: take the client's address from the last X-Forwarded-For entry.
    bool trust_forwarded_for = false;
};

struct SettingsError {
    std::string message;
};

std::variant<ServerSettings, SettingsError> load_server_settings(const std::filesystem::path& file);

// A relative token_secret_file lives in the server's data folder (the folder of its database),
// not beside the settings file: the settings file sits in the game's content folder, which is
// shipped and committed, and a signing key must never end up there.
std::filesystem::path resolve_secret_path(const std::string& token_secret_file,
                                          const std::filesystem::path& database_file);

}  // namespace busline::reward

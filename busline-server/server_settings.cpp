/*
 * Loads the server's settings from a TOML file, checking the type and range of the values it
 * reads, and returns either the filled settings or an error message. The proof constants, the
 * secret's path, the token lifetime and the proof window are required, while the other keys keep
 * their defaults when absent. Checks run in sequence and the first failure ends the load, so a
 * message reports one problem at a time. A last check compares values from two tables, and a
 * separate helper turns the secret's path into a full one.
 */
#include "server_settings.hpp"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <cstdint>
#include <limits>

namespace busline::reward {
namespace {

// Reads table.key as an integer in [low, high]; on failure fills `error` naming the key.
bool read_int(const toml::table& root, const char* table, const char* key, std::int64_t low,
              std::int64_t high, std::int64_t& out, std::string& error) {
    // The lookup gives null both when the key is absent and when its whole table is, so either
    // case is reported as a missing key.
    const toml::node* node = root.at_path(fmt::format("{}.{}", table, key)).node();
    if (node == nullptr) {
        error = fmt::format("[{}] {} is missing", table, key);
        return false;
    }
    // Takes only a TOML integer, without conversion: 20.0 and "20" are both refused.
    const auto value = node->value_exact<std::int64_t>();
    if (!value) {
        error = fmt::format("[{}] {} must be an integer", table, key);
        return false;
    }
    if (*value < low || *value > high) {
        error = fmt::format("[{}] {} must be between {} and {} (found {})", table, key, low, high, *value);
        return false;
    }
    // Written only after every check has passed, so a failed read leaves the caller's value as it
    // was.
    out = *value;
    return true;
}

// Like read_int, but a missing key keeps `out` (its default): settings files from before the key
// existed still start the server.
bool read_optional_int(const toml::table& root, const char* table, const char* key, std::int64_t low,
                       std::int64_t high, std::int64_t& out, std::string& error) {
    // Only absence is forgiven: a key that is present with a wrong type or range still fails in
    // read_int.
    if (root.at_path(fmt::format("{}.{}", table, key)).node() == nullptr) return true;
    return read_int(root, table, key, low, high, out, error);
}

}  // namespace

std::variant<ServerSettings, SettingsError> load_server_settings(const std::filesystem::path& file) {
    toml::table root;
    try {
        // toml++ throws parse_error for a file it cannot open as well as for bad syntax, so both
        // end as a SettingsError.
        root = toml::parse_file(file.string());
    } catch (const toml::parse_error& e) {
        const auto& where = e.source().begin;
        return SettingsError{fmt::format("settings {}: line {}, column {}: {}", file.string(), where.line,
                                         where.column, e.description())};
    }

    ServerSettings settings;
    std::string error;
    constexpr std::int64_t int32_max = std::numeric_limits<std::int32_t>::max();
    // Scratch value for the required integers. Each is read in 64 bits and range-checked before it
    // is narrowed, so the casts below cannot lose anything.
    std::int64_t v = 0;
    // Captures the error by reference and reads it when called, so the text must be set before
    // fail() runs.
    const auto fail = [&] { return SettingsError{fmt::format("settings {}: {}", file.string(), error)}; };

    if (!read_int(root, "reward", "sepo_multiplier", 1, int32_max, v, error)) return fail();
    settings.proof.sepo_multiplier = static_cast<std::int32_t>(v);
    if (!read_int(root, "reward", "sepo_addend", 1, int32_max, v, error)) return fail();
    settings.proof.sepo_addend = static_cast<std::int32_t>(v);
    // The lower bound of 1 also keeps a zero modulus out.
    if (!read_int(root, "reward", "seti_modulus", 1, int32_max, v, error)) return fail();
    settings.proof.seti_modulus = static_cast<std::int32_t>(v);
    if (!read_int(root, "reward", "seti_multiplier", 1, int32_max, v, error)) return fail();
    settings.proof.seti_multiplier = static_cast<std::int32_t>(v);
    if (!read_int(root, "reward", "seti_addend", 1, int32_max, v, error)) return fail();
    settings.proof.seti_addend = static_cast<std::int32_t>(v);

    const toml::node* secret = root.at_path("server.token_secret_file").node();
    if (secret == nullptr) {
        error = "[server] token_secret_file is missing";
        return fail();
    }
    const auto secret_text = secret->value_exact<std::string>();
    // The order matters: the string may be looked into only once it is known to exist. The file it
    // names is not opened here.
    if (!secret_text || secret_text->empty()) {
        error = "[server] token_secret_file must be a non-empty string (a file path)";
        return fail();
    }
    settings.token_secret_file = *secret_text;

    if (!read_int(root, "server", "token_lifetime_days", 1, 3650, v, error)) return fail();
    settings.token_lifetime_days = static_cast<int>(v);
    if (!read_int(root, "server", "proof_window_seconds", 1, 3600, v, error)) return fail();
    settings.proof_window_seconds = static_cast<int>(v);

    // One row per optional integer key: its allowed range and the field it fills. The reader
    // writes through a 64-bit pointer, so a field listed here must be std::int64_t; the int and
    // bool settings are read separately. Bounds are inclusive.
    struct Optional {
        const char* key;
        std::int64_t low, high;
        std::int64_t* out;
    };
    const Optional optional[] = {
        {"credit_interval_seconds", 0, 86400, &settings.credit_interval_seconds},
        {"credit_seconds_per_level", 0, 3600, &settings.credit_seconds_per_level},
        {"credit_burst", 1, 1000, &settings.credit_burst},
        {"daily_point_cap", 0, int32_max, &settings.daily_point_cap},
        {"max_init_point", 0, 500, &settings.max_init_point},
        {"accounts_per_address_per_hour", 1, 1000000, &settings.accounts_per_address_per_hour},
        {"signin_free_failures", 0, 1000, &settings.signin_free_failures},
        {"signin_address_free_failures", 0, 1000000, &settings.signin_address_free_failures},
        {"signin_first_wait_seconds", 1, 86400, &settings.signin_first_wait_seconds},
        {"signin_max_wait_seconds", 1, 86400, &settings.signin_max_wait_seconds},
        {"signin_name_free_failures", 0, 1000000, &settings.signin_name_free_failures},
        {"signin_name_max_wait_seconds", 1, 86400, &settings.signin_name_max_wait_seconds},
        {"max_connections", 1, 100000, &settings.max_connections},
        {"max_connections_per_address", 1, 100000, &settings.max_connections_per_address},
        {"request_deadline_seconds", 1, 600, &settings.request_deadline_seconds},
        {"keep_alive_seconds", 1, 600, &settings.keep_alive_seconds},
        {"keep_alive_requests", 1, 1000000, &settings.keep_alive_requests},
        {"shutdown_deadline_seconds", 1, 3600, &settings.shutdown_deadline_seconds},
        {"hash_parallel", 0, 1024, &settings.hash_parallel},
        {"hash_queue", 0, 100000, &settings.hash_queue},
    };
    for (const auto& o : optional) {
        // The pointer leads straight into the settings, so a missing key leaves the default from
        // the struct in place.
        if (!read_optional_int(root, "server", o.key, o.low, o.high, *o.out, error)) return fail();
    }
    // Read apart from the table because it is a boolean; 1 or "true" in quotes is refused, and an
    // absent key leaves it false.
    if (const toml::node* trust = root.at_path("server.trust_forwarded_for").node()) {
        const auto value = trust->value_exact<bool>();
        if (!value) {
            error = "[server] trust_forwarded_for must be true or false";
            return fail();
        }
        settings.trust_forwarded_for = *value;
    }

    // Within the window every second must give a different seti, or a proof would match several
    // seconds and the once-per-second replay rule would be ambiguous.
    if (settings.proof.seti_modulus <= 2 * settings.proof_window_seconds) {
        error = fmt::format(
            "[reward] seti_modulus must be greater than twice [server] proof_window_seconds"
            " ({} <= {})",
            settings.proof.seti_modulus, 2 * settings.proof_window_seconds);
        return fail();
    }
    return settings;
}

std::filesystem::path resolve_secret_path(const std::string& token_secret_file,
                                          const std::filesystem::path& database_file) {
    const std::filesystem::path path(token_secret_file);
    if (path.is_absolute()) return path;
    // The database path is made absolute first, because a bare file name has an empty parent. With
    // the working directory /srv, the database data/bus.db and the secret keys/token give
    // /srv/data/keys/token.
    return std::filesystem::absolute(database_file).parent_path() / path;
}

}  // namespace busline::reward

// The reward server's part of the game's settings file: the proof constants of [reward] and the
// [server] table. A missing or malformed key stops the start with a message naming it.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "game/reward/RewardProof.hpp"

namespace busline::reward {

struct ServerSettings {
    ProofConstants proof;
    // As written in the file; resolve_secret_path() turns a relative one into a full path.
    std::string token_secret_file;
    int token_lifetime_days = 30;
    // A proof's time may be this many seconds before or after the server's clock.
    int proof_window_seconds = 300;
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

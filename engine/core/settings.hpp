#pragma once
// Build settings (content/settings.toml), read once at start. Keys are "table.key".
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace engine {

class Settings {
  public:
    Settings() = default;
    explicit Settings(nlohmann::json root) : root_(std::move(root)) {}

    bool has(std::string_view key) const;
    /// The value of a key that the start-up check has validated; "" / 0 / false if absent.
    std::string string(std::string_view key) const;
    long long integer(std::string_view key) const;
    bool boolean(std::string_view key) const;
    const nlohmann::json* value(std::string_view key) const;
    const nlohmann::json& root() const { return root_; }
    void set(std::string_view key, nlohmann::json v);

  private:
    nlohmann::json root_ = nlohmann::json::object();
};

}  // namespace engine

// libFuzzer target for the build settings reader: any bytes as settings.toml must give settings
// that pass the checks or a message naming the file, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/settings_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    engine::Settings settings;
    auto err = app::loadSettingsText(text, "settings.toml", settings);
    if (err.empty()) {
        // Accepted settings are what the game reads: every checked key is there.
        if (settings.string("reward.base_url").empty() || settings.string("app.package_id").empty())
            __builtin_trap();
    } else if (err.rfind("settings: ", 0) != 0) {
        __builtin_trap();
    }
    return 0;
}

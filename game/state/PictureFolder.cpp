/*
 * Finds the folder for saved pictures and an unused file name in it. The desktop's answer is asked
 * for once and kept, an empty path standing for no usable answer; pictureFolder then falls back to
 * the preference file's folder, or to the working directory.
 */
#include "game/state/PictureFolder.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/world.hpp"
#include "engine/platform/pref_store.hpp"

namespace game {

namespace fs = std::filesystem;

namespace {

/// The answer of `xdg-user-dir PICTURES`, asked once per run (a fixed command, no input of ours).
const fs::path& xdgPictures() {
    static const fs::path dir = [] {
        std::string out;
        if (FILE* p = popen("xdg-user-dir PICTURES 2>/dev/null", "r")) {
            char buf[512];
            while (std::fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        std::error_code ec;
        const char* home = std::getenv("HOME");
        // The error_code overloads make a missing path fail the test instead of throwing.
        if (out.empty() || !fs::is_directory(out, ec)) return fs::path();
        if (home && fs::equivalent(out, home, ec)) return fs::path();
        return fs::path(out);
    }();
    return dir;
}

}  // namespace

fs::path pictureFolder(engine::World& w) {
    if (!xdgPictures().empty()) return xdgPictures();
    auto* prefs = w.services.prefs;
    return prefs && !prefs->file().empty() ? prefs->file().parent_path() : fs::path(".");
}

fs::path freePictureName(const fs::path& folder, const std::string& stem) {
    std::error_code ec;
    // Stops at 99999, whose five digits fit the buffer: "photo" gives photo-0001.png, then
    // photo-0002.png. With all taken, the plain name is returned unchecked.
    for (int n = 1; n < 100000; ++n) {
        char num[8];
        std::snprintf(num, sizeof num, "%04d", n);
        fs::path p = folder / (stem + "-" + num + ".png");
        if (!fs::exists(p, ec)) return p;
    }
    return folder / (stem + ".png");
}

}  // namespace game

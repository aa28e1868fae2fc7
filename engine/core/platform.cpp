/*
 * Records quit and link requests in the world's trace; a link goes on to launchUrl only after its
 * checks pass.
 */
#include "engine/core/platform.hpp"

#include "engine/core/log.hpp"
#include "engine/core/trace.hpp"
#include "engine/core/world.hpp"

namespace engine {

void Platform::quit() {
    if (quit_) return;
    quit_ = true;
    world_.trace().emit({{"ev", "quit"}});
}

void Platform::openURL(const std::string& url) {
    bool ok = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
    // Spaces and control bytes fail; the cast keeps UTF-8 bytes from 0x80 up from turning negative
    // where char is signed.
    for (char c : url)
        if (static_cast<unsigned char>(c) < 0x21) ok = false;
    if (!ok) {
        Log::engine("refused to open a link that is not http or https");
        return;
    }
    world_.trace().emit({{"ev", "url"}, {"url", url}});
    launchUrl(url);
}

}  // namespace engine

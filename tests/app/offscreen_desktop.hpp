#pragma once
// The desktop the window tests drive: a 320x180 window on SDL's offscreen driver, so no display
// is needed. A machine whose SDL has no offscreen driver gets the reason instead.
#include <cstdlib>
#include <memory>

#include "app/desktop.hpp"

namespace app_test {

inline engine::Result<std::unique_ptr<app::Desktop>> openOffscreenDesktop(engine::World& world) {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    engine::render::WindowOptions o;
    o.width = 320;
    o.height = 180;
    return app::Desktop::open(world, o);
}

}  // namespace app_test

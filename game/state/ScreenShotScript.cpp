/*
 * Saves a numbered picture on each press of F. The counter is loaded once in start and then kept
 * in the field, with every step written back so numbering continues in the next run.
 */
#include "game/state/ScreenShotScript.hpp"

#include <algorithm>
#include <filesystem>

#include "engine/core/log.hpp"
#include "engine/platform/pref_store.hpp"
#include "engine/render/world_render.hpp"
#include "game/state/PictureFolder.hpp"
#include "game/state/PrefKeys.hpp"

namespace game {

void ScreenShotScript::start() { imageName = readPref(world(), keys::ImageName); }

void ScreenShotScript::update() {
    if (!world().input().getKeyDown(engine::Key::F)) return;
    imageName += 1;
    // Stored before the shot is tried, so a failed shot still uses up its number.
    writePref(world(), keys::ImageName, imageName);
    engine::Log::write("meknvlkefnvldknv");
    // Pictures go to the player's pictures folder (else beside the player's data); the name is
    // built from a number only.
    auto file = (pictureFolder(world()) / ("Image" + std::to_string(imageName) + ".png")).string();
    auto* rs = world().system<engine::render::RenderSystem>();
    // The clamp turns 0 into 1 and 20 into 8; a missing renderer becomes a failed status, logged
    // like any other failure.
    const engine::Status shot =
        rs ? rs->screenshot(world(), file, std::clamp(resolutionX, 1, 8)) : engine::fail("no renderer");
    if (!shot) engine::Log::engine("screenshot not saved: " + shot.error());
}

void ScreenShotScript::Reflect(engine::TypeBuilder<ScreenShotScript>& t) {
    t.field("imageName", &ScreenShotScript::imageName).field("resolutionX", &ScreenShotScript::resolutionX);
}

}  // namespace game

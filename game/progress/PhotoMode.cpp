/*
 * Lends the level's camera to the player while photo mode is active, then puts it back.
 * PhotoButtonClicked saves the camera's pose, derives the flying angles from it and switches the
 * follow camera off; lateUpdate then moves eye_ from keys and held buttons and writes it to the
 * camera. SavePhotoClicked captures the view in between, and BackClicked restores the saved pose
 * and the follow camera. active_ gates these steps, so saving, leaving and flying do nothing
 * before photo mode is entered.
 */
#include "game/progress/PhotoMode.hpp"

#include <cmath>
#include <glm/geometric.hpp>

#include "engine/core/log.hpp"
#include "engine/physics/follow_camera.hpp"
#include "engine/physics/vehicle_manager.hpp"
#include "engine/render/world_render.hpp"
#include "game/level/LevelServices.hpp"
#include "game/state/ClickSound.hpp"
#include "game/state/PictureFolder.hpp"

namespace game {

engine::GameObject* PhotoMode::camera() {
    // The search has to find the follow camera even while photo mode has it disabled, because
    // lateUpdate and BackClicked reach the camera through here.
    auto* fc = world().findObjectOfType<engine::FollowCamera>(true);
    return fc ? &fc->gameObject() : nullptr;
}

engine::Vec3 PhotoMode::busPosition() {
    if (auto* m = world().findObjectOfType<engine::VehicleManager>(true))
        if (auto* v = m->currentVehicle()) return v->transform().position();
    auto* cam = camera();
    return cam ? cam->transform().position() : engine::Vec3(0);
}

void PhotoMode::PhotoButtonClicked() {
    auto* cam = camera();
    // A second click while active would overwrite the saved pose with the flying camera's, and
    // BackClicked would then return to the wrong place.
    if (active_ || !cam) return;
    playClick(world());
    active_ = true;
    held_ = 0;
    savedPos_ = cam->transform().position();
    savedRot_ = cam->transform().rotation();
    eye_ = savedPos_;
    const engine::Vec3 f = cam->transform().forward();
    // Yaw is 0 along +z and 90 along +x; pitch is positive when looking down, hence the minus on
    // f.y. The clamp keeps a component rounded slightly past 1 from making asin return NaN.
    yaw_ = glm::degrees(std::atan2(f.x, f.z));
    pitch_ = glm::degrees(std::asin(std::clamp(-f.y, -1.f, 1.f)));
    // The follow camera would pull the view back to the bus each frame.
    if (auto* fc = cam->getComponent<engine::FollowCamera>()) fc->setEnabled(false);
    level::setActive(LevelCanvas, false);
    level::setActive(Panel, true);
    if (auto* t = MessageText.get()) t->text.clear();
}

void PhotoMode::BackClicked() {
    if (!active_) return;
    playClick(world());
    active_ = false;
    if (auto* cam = camera()) {
        cam->transform().setPosition(savedPos_);
        cam->transform().setRotation(savedRot_);
        if (auto* fc = cam->getComponent<engine::FollowCamera>()) fc->setEnabled(true);
    }
    level::setActive(Panel, false);
    level::setActive(LevelCanvas, true);  // the pause dialog, as the player left it
}

void PhotoMode::HoldMove(int what) { held_ = what; }

void PhotoMode::SavePhotoClicked() {
    if (!active_) return;
    const auto folder = pictureFolder(world());
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const auto file = freePictureName(folder, "Busline");
    auto* rs = world().system<engine::render::RenderSystem>();
    // The picture is the view alone: the panel steps aside for the capture.
    level::setActive(Panel, false);
    const engine::Status shot = rs ? rs->screenshot(world(), file.string(), 1) : engine::fail("no renderer");
    // The panel comes back before the outcome is examined, so a failed capture restores it too.
    level::setActive(Panel, true);
    const std::string message = shot ? "Photo saved: " + file.string() : "Photo not saved: " + shot.error();
    engine::Log::write(message);
    if (auto* t = MessageText.get()) t->text = message;
}

void PhotoMode::lateUpdate() {
    if (!active_) return;
    auto* cam = camera();
    if (!cam) return;
    // Time is frozen: the camera moves by real time.
    const float dt = time().unscaledDeltaTime;
    const engine::Input& in = world().input();
    using engine::Key;
    // A key and its panel button are joined with "or", so using both counts once, and opposite
    // directions cancel to 0.
    float turn = float(in.getKey(Key::Left) || held_ == 1) - float(in.getKey(Key::Right) || held_ == 2);
    float tilt = float(in.getKey(Key::Down) || held_ == 4) - float(in.getKey(Key::Up) || held_ == 3);
    float ahead = float(in.getKey(Key::W) || held_ == 5) - float(in.getKey(Key::S) || held_ == 6);
    float side = float(in.getKey(Key::D)) - float(in.getKey(Key::A));
    float lift = float(in.getKey(Key::Space)) - float(in.getKey(Key::Control));
    // At 70 degrees per second, a 0.1 s frame with Left held lowers yaw by 7. Stopping pitch at 80
    // either way keeps the view off the vertical, where the heading would vanish.
    yaw_ -= turn * TurnSpeed * dt;
    pitch_ = std::clamp(pitch_ + tilt * TurnSpeed * dt, -80.f, 80.f);
    const float y = glm::radians(yaw_), p = glm::radians(pitch_);
    // This reverses the angles taken in PhotoButtonClicked: yaw 90 with pitch 0 gives (1, 0, 0).
    // The right vector has no y part, so side steps keep their height.
    const engine::Vec3 fwd{std::sin(y) * std::cos(p), -std::sin(p), std::cos(y) * std::cos(p)};
    const engine::Vec3 right{std::cos(y), 0, -std::sin(y)};
    eye_ += (fwd * ahead + right * side + engine::Vec3(0, lift, 0)) * MoveSpeed * dt;
    // Within the radius of the bus, and above the street.
    const engine::Vec3 bus = busPosition();
    engine::Vec3 off = eye_ - bus;
    // Only an offset longer than Radius is normalized, so with the default of 30 a length of 40 is
    // pulled back to 30, and a zero vector is not divided by its length.
    if (glm::length(off) > Radius) off = glm::normalize(off) * Radius;
    eye_ = bus + off;
    eye_.y = std::max(eye_.y, bus.y + 0.5f);
    cam->transform().setPosition(eye_);
    cam->transform().lookAt(eye_ + fwd);
}

void PhotoMode::Reflect(engine::TypeBuilder<PhotoMode>& t) {
    t.field("Panel", &PhotoMode::Panel)
        .field("LevelCanvas", &PhotoMode::LevelCanvas)
        .field("MessageText", &PhotoMode::MessageText)
        .field("Radius", &PhotoMode::Radius)
        .field("MoveSpeed", &PhotoMode::MoveSpeed)
        .field("TurnSpeed", &PhotoMode::TurnSpeed)
        .op("PhotoButtonClicked", &PhotoMode::PhotoButtonClicked)
        .op("SavePhotoClicked", &PhotoMode::SavePhotoClicked)
        .op("BackClicked", &PhotoMode::BackClicked)
        .op("HoldMove", &PhotoMode::HoldMove);
}

}  // namespace game

/*
 * Applies the stored player settings and lets the settings panel change them. Settings fall into
 * two groups: applyPlayerSettings passes audio, display and language values to the world's
 * services and needs no instance, while applyToScene alters cameras, shadow casters and HUD
 * controls of the loaded scene and remembers their original state in the instance. A click handler
 * typically writes the new value, runs the function for its group, then calls showValues. Both
 * applying and showing read through the small helpers at the top, so that odd stored values are
 * treated alike in both.
 */
#include "game/screens/SettingsScript.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/audio/audio_source.hpp"
#include "engine/core/catalogue.hpp"
#include "engine/core/log.hpp"
#include "engine/core/platform.hpp"
#include "engine/core/world.hpp"
#include "engine/platform/pref_store.hpp"
#include "engine/render/render_components.hpp"
#include "engine/ui/ui_components.hpp"
#include "game/level/LevelServices.hpp"
#include "game/level/PauseMenuScript.hpp"
#include "game/level/SteeringWheel.hpp"
#include "game/state/ClickSound.hpp"
#include "game/state/PrefKeys.hpp"

namespace game {

namespace {

// Farthest a camera sees at each draw distance, metres; "far" keeps every scene's own value.
constexpr std::array<float, 3> kDrawDistance{180.f, 320.f, 1e9f};
// In the order of kDrawDistance; the number from drawDistance indexes both.
constexpr std::array<const char*, 3> kDistanceNames{"Near", "Medium", "Far"};
// The HUD's driving controls that swap sides for left-handed pedals.
constexpr std::array<std::string_view, 7> kSideControls{
    "LeftButton", "RightButton", "SteeringWheel", "RacePedal", "BrakePedal", "NitroButton", "nitrobar"};

// The finite test comes first because std::clamp hands a NaN straight back. Such a value becomes
// full volume.
float clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.f, 1.f) : 1.f; }

/// Resolution scales offered, largest first; anything else stored reads as the nearest one.
float resolutionScale(engine::World& w) {
    const float v = readPref(w, keys::ResolutionScale);
    if (!std::isfinite(v)) return 1.f;
    // 0.125 is half the gap between two scales, which puts each limit midway. 0.8 fails 0.875 but
    // passes 0.625, so it reads as 0.75. The order from largest to smallest matters, since the
    // first match wins.
    for (float s : {1.f, 0.75f, 0.5f})
        if (v >= s - 0.125f) return s;
    return 0.5f;
}

// The clamp keeps the result usable as an index into the three-item tables, whatever is stored.
int drawDistance(engine::World& w) { return std::clamp(readPref(w, keys::DrawDistance), 0, 2); }
// Two caps exist: a stored value up to 30 gives 30, anything above gives 60, so 45 runs at 60.
int frameCap(engine::World& w) { return readPref(w, keys::FrameCap) <= 30 ? 30 : 60; }
bool shadowsOn(engine::World& w) { return readPref(w, keys::Shadows) != 0; }

void setText(const engine::Ref<engine::GameObject>& r, const std::string& s) {
    if (auto* g = r.get())
        if (auto* t = g->getComponent<engine::Text>()) t->text = s;
}

// Rounded and not cut, or a product just below 70 would read "69%".
std::string percent(float v) { return fmt::format("{}%", int(std::lround(v * 100))); }

}  // namespace

// Can be called again at any time, as the click handlers do. A service the world lacks is skipped,
// and its settings stay stored only.
void applyPlayerSettings(engine::World& w) {
    if (auto* a = w.system<engine::AudioSystem>()) {
        a->musicVolume = clamp01(readPref(w, keys::MusicVolume));
        a->effectsVolume = clamp01(readPref(w, keys::EffectsVolume));
    }
    if (auto* p = w.services.platform) {
        p->frameCap = frameCap(w);
        p->resolutionScale = resolutionScale(w);
    }
    if (auto* l = w.services.languages) {
        // Empty, or a language this build does not ship: the system's.
        const std::string stored = readPref(w, keys::Language);
        // `code` may be a view into `stored`, so that string has to stay a named local for as long
        // as `code` is used.
        const std::string_view code =
            engine::findLanguage(stored) ? std::string_view(stored) : l->systemDefault();
        // Switches on a real change only, since volume and display clicks come through here too. A
        // failed switch is logged and does not stop the caller.
        if (code != l->current().code)
            if (auto used = l->use(code); !used) engine::Log::engine("language: " + used.error());
    }
}

// The labels come last because the language label shows the language in use, which
// applyPlayerSettings may have just changed.
void SettingsScript::start() {
    applyPlayerSettings(world());
    applyToScene();
    showValues();
}

// While the panel is hidden both keys are left alone for other scripts. When it closes they are
// consumed, so the same press does not also act elsewhere.
void SettingsScript::update() {
    auto* panel = SettingsPanel.get();
    auto& in = world().input();
    if (!panel || !panel->activeInHierarchy() ||
        !(in.getKeyDown(engine::Key::Back) || in.getKeyDown(engine::Key::Escape)))
        return;
    CloseSettings();
    in.consumeKeyDown(engine::Key::Back);
    in.consumeKeyDown(engine::Key::Escape);
}

void SettingsScript::applyToScene() {
    auto& w = world();
    // Draw distance: each camera's own far plane, cut down; the scene's value is kept to return to.
    if (cameras_.empty())
        for (auto* c : w.findObjectsOfType<engine::render::Camera>(true))
            cameras_.push_back({level::refTo<engine::Component>(c), c->farClipPlane});
    // Worked out from the kept scene value and never from the current far plane, which may already
    // be cut. A camera with 1000 gets 180 at near, 320 at medium and 1000 again at far; one with
    // 100 stays at 100 throughout.
    const float far = kDrawDistance[std::size_t(drawDistance(w))];
    for (auto& c : cameras_)
        if (auto* cam = static_cast<engine::render::Camera*>(c.camera.get()))
            cam->farClipPlane = std::min(c.sceneFar, far);
    // Shadows: the blob shadows of every caster in the scene.
    if (shadowCasters_.empty())
        for (auto* m : w.findObjectsOfType<engine::render::MeshRenderer>(true))
            if (m->castShadow) shadowCasters_.push_back(level::refTo<engine::Component>(m));
    // The list is gathered once, from renderers that cast at that time. After shadows are switched
    // off, `castShadow` could no longer tell them from renderers that never cast, and switching on
    // again would find nothing.
    for (auto& r : shadowCasters_)
        if (auto* m = static_cast<engine::render::MeshRenderer*>(r.get())) m->castShadow = shadowsOn(w);
    // Left-handed pedals: the pedals and nitro go left, the steering controls right.
    const bool mirror = readPref(w, keys::LeftHandedPedals) != 0;
    // Mirroring is its own inverse: a second pass would put the controls back. It therefore runs
    // only when the setting differs from the side the HUD is on now, as other handlers call this
    // method too.
    if (mirror != pedalsMirrored_) {
        pedalsMirrored_ = mirror;
        w.visit([&](engine::GameObject& g) {
            if (std::find(kSideControls.begin(), kSideControls.end(), g.name) == kSideControls.end()) return;
            auto* rt = g.getComponent<engine::RectTransform>();
            // Only direct children of "HUD" are moved. A control nested deeper is anchored to its
            // own parent and follows that.
            if (!rt || !g.parent() || g.parent()->name != "HUD") return;
            // Reflects the control across the parent's vertical centre line. Anchor 1, pivot 1 and
            // offset -40 become anchor 0, pivot 0 and offset 40: the same 40 units from the edge,
            // now on the left.
            rt->anchorMin.x = 1 - rt->anchorMin.x;
            rt->anchorMax.x = 1 - rt->anchorMax.x;
            rt->pivot.x = 1 - rt->pivot.x;
            rt->anchoredPosition.x = -rt->anchoredPosition.x;
        });
        // The wheel measured its centre when it started; it has moved.
        for (auto* wheel : w.findObjectsOfType<SteeringWheel>(true))
            if (auto* img = wheel->UI_Element.get()) {
                // The rectangle is x, y, width, height, so x 100 with width 200 puts the centre at
                // 200. An old centre would have the wheel measure turns around the place it left.
                const glm::vec4 r = SteeringWheel::canvasRect(img->gameObject());
                wheel->centerPoint = {r.x + r.z * 0.5f, r.y + r.w * 0.5f};
            }
    }
}

// Shows the values in effect and not the raw stored ones: a stored frame cap of 45 reads "60 fps".
// Writes nothing back, and labels the scene leaves out are skipped.
void SettingsScript::showValues() {
    auto& w = world();
    setText(musicText, percent(clamp01(readPref(w, keys::MusicVolume))));
    setText(effectsText, percent(clamp01(readPref(w, keys::EffectsVolume))));
    setText(resolutionText, percent(resolutionScale(w)));
    setText(shadowsText, shadowsOn(w) ? "On" : "Off");
    setText(distanceText, kDistanceNames[std::size_t(drawDistance(w))]);
    setText(frameCapText, fmt::format("{} fps", frameCap(w)));
    setText(sensitivityText,
            fmt::format("{:.2f}", std::clamp(readPref(w, keys::SteeringSensitivity), 0.5f, 1.5f)));
    setText(controlsText, readPref(w, keys::Controls) == 1 ? "Steering wheel" : "Buttons");
    setText(pedalsText, readPref(w, keys::LeftHandedPedals) ? "Left" : "Right");
    if (auto* l = w.services.languages) setText(languageText, std::string(l->current().nativeName));
    setText(ghostText, readPref(w, keys::GhostBus) ? "On" : "Off");
}

// The labels are refreshed at each opening, since a setting may have changed elsewhere, such as
// the steering choice in the pause menu.
void SettingsScript::OpenSettings() {
    playClick(world());
    showValues();
    if (auto* p = SettingsPanel.get()) p->setActive(true);
}

void SettingsScript::CloseSettings() {
    playClick(world());
    if (auto* p = SettingsPanel.get()) p->setActive(false);
}

// Shared by the volume and sensitivity buttons; the sign of `step` gives the direction and its
// size the grid.
void SettingsScript::stepFloat(const keys::FloatKey& key, float step, float lo, float hi) {
    playClick(world());
    float v = readPref(world(), key);
    // A NaN would pass through both the clamp and the rounding and be stored again, leaving the
    // buttons without effect.
    if (!std::isfinite(v)) v = key.fallback;
    // Snapped to the step grid, so ten 0.1 steps down from 1 land on 0 exactly.
    const float size = std::abs(step);
    // Clamped before the step, so a stored 9 goes down from 1 to 0.9 at the first press. An
    // off-grid 0.73 stepped down gives 0.63 / 0.1 = 6.3, rounded to 6, hence 0.6. The second clamp
    // below holds the limits: up from 1 stays 1.
    v = std::round((std::clamp(v, lo, hi) + step) / size) * size;
    writePref(world(), key, std::clamp(v, lo, hi));
    applyPlayerSettings(world());
    showValues();
}

void SettingsScript::MusicDown() { stepFloat(keys::MusicVolume, -0.1f, 0.f, 1.f); }
void SettingsScript::MusicUp() { stepFloat(keys::MusicVolume, 0.1f, 0.f, 1.f); }
void SettingsScript::EffectsDown() { stepFloat(keys::EffectsVolume, -0.1f, 0.f, 1.f); }
void SettingsScript::EffectsUp() { stepFloat(keys::EffectsVolume, 0.1f, 0.f, 1.f); }
// Quarter steps from 0.5 to 1.5 give five positions, with 1 in the middle.
void SettingsScript::SensitivityDown() { stepFloat(keys::SteeringSensitivity, -0.25f, 0.5f, 1.5f); }
void SettingsScript::SensitivityUp() { stepFloat(keys::SteeringSensitivity, 0.25f, 0.5f, 1.5f); }

void SettingsScript::ResolutionClicked() {
    playClick(world());
    const float s = resolutionScale(world());
    // Cycles 1, 0.75, 0.5 and back to 1. The limits 0.9 and 0.6 lie between the offered scales, so
    // no floats are compared for equality.
    writePref(world(), keys::ResolutionScale, s > 0.9f ? 0.75f : s > 0.6f ? 0.5f : 1.f);
    applyPlayerSettings(world());
    showValues();
}

// Only stores the choice and updates the label; neither apply function reads this setting.
void SettingsScript::GhostClicked() {
    playClick(world());
    writePref(world(), keys::GhostBus, readPref(world(), keys::GhostBus) ? 0 : 1);
    showValues();
}

// Shadows belong to the scene's renderers, hence applyToScene and not applyPlayerSettings.
void SettingsScript::ShadowsClicked() {
    playClick(world());
    writePref(world(), keys::Shadows, shadowsOn(world()) ? 0 : 1);
    applyToScene();
    showValues();
}

void SettingsScript::DrawDistanceClicked() {
    playClick(world());
    // Near, medium, far, then near again: (2 + 1) % 3 is 0. drawDistance has already clamped the
    // old value, so a negative one cannot give a negative remainder.
    writePref(world(), keys::DrawDistance, (drawDistance(world()) + 1) % 3);
    applyToScene();
    showValues();
}

void SettingsScript::FrameCapClicked() {
    playClick(world());
    writePref(world(), keys::FrameCap, frameCap(world()) == 60 ? 30 : 60);
    applyPlayerSettings(world());
    showValues();
}

void SettingsScript::ControlsClicked() {
    // Only 1 means the wheel. Any other stored value counts as buttons, so the press then goes to
    // the wheel; going back stores 2.
    const bool toWheel = readPref(world(), keys::Controls) != 1;
    // In a level the pause menu's own choice runs, so its ticks and the HUD follow at once.
    if (auto* pause = world().findObjectOfType<PauseMenuScript>()) {
        if (toWheel)
            pause->SteeringOptionClicked();
        else
            pause->ButtonsOptionClicked();
    } else {
        playClick(world());
        writePref(world(), keys::Controls, toWheel ? 1 : 2);
    }
    // Rereads the preference, so the label shows what it holds after either branch.
    showValues();
}

// applyToScene notices the change by comparing the new value with `pedalsMirrored_`, and moves the
// HUD controls at once.
void SettingsScript::PedalsClicked() {
    playClick(world());
    writePref(world(), keys::LeftHandedPedals, readPref(world(), keys::LeftHandedPedals) ? 0 : 1);
    applyToScene();
    showValues();
}

void SettingsScript::LanguageClicked() {
    playClick(world());
    auto* l = world().services.languages;
    if (!l) return;
    // Stays 0 when the current language is not in the table, so the cycle starts at the first
    // entry. After the last entry the remainder leads back to 0 as well.
    std::size_t next = 0;
    for (std::size_t i = 0; i < engine::kLanguages.size(); ++i)
        if (engine::kLanguages[i].code == l->current().code) next = (i + 1) % engine::kLanguages.size();
    // Stored first, because applyPlayerSettings takes the language from the preference and not
    // from an argument.
    writePref(world(), keys::Language, engine::kLanguages[next].code);
    applyPlayerSettings(world());
    showValues();
}

void SettingsScript::Reflect(engine::TypeBuilder<SettingsScript>& t) {
    t.field("SettingsPanel", &SettingsScript::SettingsPanel)
        .field("musicText", &SettingsScript::musicText)
        .field("effectsText", &SettingsScript::effectsText)
        .field("resolutionText", &SettingsScript::resolutionText)
        .field("shadowsText", &SettingsScript::shadowsText)
        .field("distanceText", &SettingsScript::distanceText)
        .field("frameCapText", &SettingsScript::frameCapText)
        .field("sensitivityText", &SettingsScript::sensitivityText)
        .field("controlsText", &SettingsScript::controlsText)
        .field("pedalsText", &SettingsScript::pedalsText)
        .field("languageText", &SettingsScript::languageText)
        .field("ghostText", &SettingsScript::ghostText)
        .op("OpenSettings", &SettingsScript::OpenSettings)
        .op("CloseSettings", &SettingsScript::CloseSettings)
        .op("MusicDown", &SettingsScript::MusicDown)
        .op("MusicUp", &SettingsScript::MusicUp)
        .op("EffectsDown", &SettingsScript::EffectsDown)
        .op("EffectsUp", &SettingsScript::EffectsUp)
        .op("ResolutionClicked", &SettingsScript::ResolutionClicked)
        .op("ShadowsClicked", &SettingsScript::ShadowsClicked)
        .op("GhostClicked", &SettingsScript::GhostClicked)
        .op("DrawDistanceClicked", &SettingsScript::DrawDistanceClicked)
        .op("FrameCapClicked", &SettingsScript::FrameCapClicked)
        .op("SensitivityDown", &SettingsScript::SensitivityDown)
        .op("SensitivityUp", &SettingsScript::SensitivityUp)
        .op("ControlsClicked", &SettingsScript::ControlsClicked)
        .op("LanguageClicked", &SettingsScript::LanguageClicked)
        .op("PedalsClicked", &SettingsScript::PedalsClicked);
}

}  // namespace game

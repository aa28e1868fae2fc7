/*
 * Turns timeOfDay and rain into sun, sky, fog, lamps and road grip through a table with one row
 * per hour. awake() runs Apply(), which writes values worked out from the row instead of adjusting
 * what is already there, so it can run again after the fields change. start() deals with sound
 * separately, so a later Apply() leaves the sounds as they were. Apply() dereferences the row it
 * looks up, so timeOfDay must hold one of the four names whenever it runs.
 */
#include "game/effects/LevelAtmosphere.hpp"

#include <array>

#include "engine/audio/audio_source.hpp"
#include "engine/core/world.hpp"
#include "engine/physics/physics_system.hpp"

namespace game {

namespace {

struct Look {
    std::string_view name;
    engine::Vec3 sunEuler;  // the way the light travels: pitch down, then yaw (0 = north)
    engine::Color sunColor;
    float sunIntensity;
    engine::Color ambientSky, ambientGround, fog, background;
    float fogStart, fogEnd, windowLights;
};

// Noon is the engine's own daylight; the others are the same city at other hours.
constexpr std::array<Look, 4> kLooks{{
    {"morning",
     {28, 265, 0},
     {1, 0.88f, 0.72f, 1},
     0.8f,
     {0.62f, 0.66f, 0.76f, 1},
     {0.42f, 0.37f, 0.32f, 1},
     {0.86f, 0.84f, 0.82f, 1},
     {0.74f, 0.82f, 0.9f, 1},
     50,
     300,
     0},
    {"noon",
     {50, 30, 0},
     {1, 246 / 255.f, 228 / 255.f, 1},
     0.85f,
     {150 / 255.f, 170 / 255.f, 195 / 255.f, 1},
     {96 / 255.f, 90 / 255.f, 80 / 255.f, 1},
     {186 / 255.f, 215 / 255.f, 232 / 255.f, 1},
     {158 / 255.f, 205 / 255.f, 235 / 255.f, 1},
     60,
     320,
     0},
    {"dusk",
     {9, 95, 0},
     {1, 0.58f, 0.34f, 1},
     0.6f,
     {0.46f, 0.42f, 0.56f, 1},
     {0.3f, 0.24f, 0.22f, 1},
     {0.8f, 0.56f, 0.46f, 1},
     {0.86f, 0.55f, 0.42f, 1},
     45,
     280,
     0.65f},
    {"night",
     {55, 160, 0},
     {0.55f, 0.62f, 0.85f, 1},
     0.16f,
     {0.14f, 0.16f, 0.25f, 1},
     {0.07f, 0.07f, 0.09f, 1},
     {0.05f, 0.06f, 0.11f, 1},
     {0.03f, 0.04f, 0.09f, 1},
     40,
     260,
     1},
}};

// The match is exact, case included; an unknown name gives null, which the validator below relies
// on.
const Look* lookFor(std::string_view name) {
    for (const Look& l : kLooks)
        if (l.name == name) return &l;
    return nullptr;
}

// Moves c the fraction k of the way to grey: 0 leaves c, 1 gives grey. Alpha stays that of c.
engine::Color toward(engine::Color c, engine::Color grey, float k) {
    return {c.r + (grey.r - c.r) * k, c.g + (grey.g - c.g) * k, c.b + (grey.b - c.b) * k, c.a};
}

}  // namespace

void LevelAtmosphere::Apply() {
    const Look& look = *lookFor(timeOfDay);  // validated when the scene loaded
    // Rain greys the sky and the sunlight and brings the fog in.
    const engine::Color grey{0.5f, 0.53f, 0.57f, 1};
    const float wet = rain ? 1.f : 0.f;
    // In dry weather the blend is 0 and colours pass through; in rain they go 55% of the way to
    // grey. The grey itself dims with the sun, so a rainy night stays dark: its red is 0.5 * (0.3
    // + 0.7 * 0.16) = 0.206 at night, about 0.448 at noon.
    auto rainy = [&](engine::Color c) {
        return toward(c,
                      {grey.r * (0.3f + 0.7f * look.sunIntensity), grey.g * (0.3f + 0.7f * look.sunIntensity),
                       grey.b * (0.3f + 0.7f * look.sunIntensity), 1},
                      0.55f * wet);
    };
    if (auto* l = sun.get()) {
        l->color = look.sunColor;
        l->intensity = look.sunIntensity * (rain ? 0.55f : 1.f);
        l->transform().setEulerAngles(look.sunEuler);
    }
    if (auto* s = sky.get()) {
        s->ambientSky = rainy(look.ambientSky);
        s->ambientGround = look.ambientGround;
        s->fogColor = rainy(look.fog);
        s->fog = true;
        // At noon the fog range of 60 to 320 becomes 36 to 224 in rain.
        s->fogStart = look.fogStart * (rain ? 0.6f : 1.f);
        s->fogEnd = look.fogEnd * (rain ? 0.7f : 1.f);
        s->windowLights = look.windowLights;
        s->wetness = wet;
        s->rain = wet;
    }
    for (auto* cam : world().findObjectsOfType<engine::render::Camera>(true))
        cam->backgroundColor = rainy(look.background);
    // Written in both directions, so an Apply() after a change from night to noon puts the lamps
    // out again.
    const bool on = lightsOn();
    world().visit([&](engine::GameObject& go) {
        if (go.tag() != kNightLightTag) return;
        for (auto& c : go.components())
            if (dynamic_cast<engine::render::SpotLight*>(c.get()) ||
                dynamic_cast<engine::render::Glow*>(c.get()))
                c->setEnabled(on);
    });
    // The dry case writes 1 explicitly to undo the grip left by an earlier wet Apply().
    engine::PhysicsSystem::of(world()).physics().setRoadGrip(rain ? wetGrip : 1.f);
}

void LevelAtmosphere::start() {
    if (auto* g = rainSound.get())
        if (auto* a = g->getComponent<engine::AudioSource>(); a && rain) a->Play();
    if (auto* a = ambience.get()) {
        // Dusk has its lamps lit but still uses the day clip.
        a->clip = timeOfDay == "night" ? "city_night" : "city_day";
        // Scales the volume in place, so running this twice would soften it twice (0.7, then
        // 0.49).
        if (rain) a->volume *= 0.7f;
        a->loop = true;
        a->Play();
    }
}

void LevelAtmosphere::Reflect(engine::TypeBuilder<LevelAtmosphere>& t) {
    t.field("timeOfDay", &LevelAtmosphere::timeOfDay)
        .field("rain", &LevelAtmosphere::rain)
        .field("wetGrip", &LevelAtmosphere::wetGrip)
        .field("sun", &LevelAtmosphere::sun)
        .field("sky", &LevelAtmosphere::sky)
        .field("rainSound", &LevelAtmosphere::rainSound)
        .field("ambience", &LevelAtmosphere::ambience)
        .op("Apply", &LevelAtmosphere::Apply)
        .validate([](const LevelAtmosphere& a) -> std::string {
            if (!lookFor(a.timeOfDay)) return "timeOfDay must be morning, noon, dusk or night";
            // The negated range also refuses NaN, which fails both comparisons.
            if (!(a.wetGrip > 0 && a.wetGrip <= 1)) return "wetGrip must be in (0, 1]";
            return {};
        });
}

}  // namespace game

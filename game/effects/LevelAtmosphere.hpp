#pragma once
// The level's time of day and weather. When the level is made it sets the sun (direction, colour,
// strength), the sky behind every camera, the ambient light and the fog for `timeOfDay`, lights
// the windows, street lamps and headlights at dusk and at night, and in rain wets the road, lets
// the rain fall and gives the road `wetGrip` of its dry grip (every vehicle's tyres read it).
#include <string>

#include "engine/audio/audio_source.hpp"
#include "engine/core/behaviour.hpp"
#include "engine/render/render_components.hpp"

namespace game {

class LevelAtmosphere : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "LevelAtmosphere";
    /// "morning", "noon", "dusk" or "night".
    std::string timeOfDay = "noon";
    bool rain = false;
    float wetGrip = 0.45f;  // the road's grip in rain, times the dry grip (brakes ~25% longer)
    engine::Ref<engine::render::Light> sun;
    engine::Ref<engine::render::RenderSettings> sky;
    /// Plays (looping) while it rains: the rain on the roof and the wipers.
    engine::Ref<engine::GameObject> rainSound;
    /// The street's bed of sound, looping from the start: "city_day" (traffic and birds) until
    /// dusk, "city_night" (quieter traffic, crickets) at night; a little softer in rain.
    engine::Ref<engine::AudioSource> ambience;

    /// Lamps and headlights are objects with this tag; their SpotLight and Glow are switched on
    /// at dusk and at night and off by day.
    static constexpr std::string_view kNightLightTag = "NightLight";

    bool lightsOn() const { return timeOfDay == "dusk" || timeOfDay == "night"; }

    /// Sets sun, sky, lights and grip from the fields (run when the level is made; again after a
    /// change of the fields).
    void Apply();
    void awake() override { Apply(); }
    void start() override;
    static void Reflect(engine::TypeBuilder<LevelAtmosphere>& t);
};

}  // namespace game

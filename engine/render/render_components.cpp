/*
 * Turns scene-file fields into render components: each Reflect binds text names to members, and
 * some add a validator that rejects bad values at load. A MeshRenderer's shape fields go through
 * params(), which feeds both the load-time check and meshKey(), so the two agree on what the mesh
 * is. Per frame, lateUpdate derives wheel roll from how far a vehicle moved, and Animator advances
 * a clock and picks a pose from named flags. Both keep their state in the component between
 * frames.
 */
#include "engine/render/render_components.hpp"

#include <cmath>

namespace engine::render {

// Zero means "not set": such a field is left out, so the mesh builder applies its own default. An
// explicit 0 therefore can't be told from an omitted one.
procedural::MeshParams MeshRenderer::params() const {
    procedural::MeshParams p;
    auto put = [&](const char* k, float v) {
        if (v != 0.f) p[k] = v;
    };
    put("length", length);
    put("width", width);
    put("depth", depth);
    put("height", height);
    put("floors", float(floors));
    put("number", float(number));
    put("style", float(style));
    // The key is "color" but the value is colorIndex; the reflected field "color" is a separate
    // member and never reaches the mesh parameters.
    put("color", float(colorIndex));
    put("seed", float(seed));
    put("skin", float(skin));
    put("shirt", float(shirt));
    return p;
}

// Identifies the geometry by kind and non-zero parameters, e.g. "bus;number=3.000000". The map
// iterates in name order, so equal parameters give equal text. std::to_string keeps six decimals,
// so smaller differences share a key.
std::string MeshRenderer::meshKey() const {
    std::string k = mesh;
    for (auto& [name, v] : params()) k += ";" + name + "=" + std::to_string(v);
    return k;
}

void MeshRenderer::lateUpdate() {
    // Only vehicles have wheels, and the kind is fixed while the renderer is live: the others leave
    // the late list, so a city of static buildings costs nothing a frame.
    if (mesh != "bus" && mesh != "car") {
        skipLateUpdatesWhileLive();
        return;
    }
    // Wheels roll with the distance driven along the vehicle's forward axis (backwards too).
    const Vec3 pos = transform().position();
    // The first pass has no earlier position to measure from, so it only records one; otherwise
    // the wheels would jump by a meaningless distance.
    if (havePrev_) {
        // The projection drops sideways movement: going (3, 0, 4) while facing +Z counts as 4 m.
        const float along = glm::dot(pos - prevPos_, transform().forward());
        const float dt = world().time().deltaTime;
        // A frame with zero deltaTime reports no speed instead of dividing by zero.
        rollSpeed_ = dt > 0 ? along / dt : 0.f;
        if (spinWheels) {
            // Chosen by kind, not read from VehicleRig::wheelRadius: 4 m turns a bus wheel 8
            // radians, a car's about 12.1.
            const float radius = mesh == "bus" ? 0.5f : 0.33f;
            // Wrapping at 64 whole turns leaves the wheel looking the same and stops the angle
            // growing until a float loses small steps. fmod keeps the sign, so reversing can give
            // negative angles.
            wheelAngle = std::fmod(wheelAngle + along / radius, 6.2831853f * 64.f);
        }
    }
    // Updated even when spinWheels is off, so switching it on later doesn't add the distance
    // driven meanwhile.
    prevPos_ = pos;
    havePrev_ = true;
}

void MeshRenderer::Reflect(TypeBuilder<MeshRenderer>& t) {
    t.field("mesh", &MeshRenderer::mesh)
        .field("length", &MeshRenderer::length)
        .field("width", &MeshRenderer::width)
        .field("depth", &MeshRenderer::depth)
        .field("height", &MeshRenderer::height)
        .field("floors", &MeshRenderer::floors)
        .field("number", &MeshRenderer::number)
        .field("style", &MeshRenderer::style)
        .field("colorIndex", &MeshRenderer::colorIndex)
        .field("seed", &MeshRenderer::seed)
        .field("skin", &MeshRenderer::skin)
        .field("shirt", &MeshRenderer::shirt)
        .field("color", &MeshRenderer::color)
        .field("specular", &MeshRenderer::specular)
        .field("emissive", &MeshRenderer::emissive)
        .field("isStatic", &MeshRenderer::isStatic)
        .field("castShadow", &MeshRenderer::castShadow)
        .field("shadowRadius", &MeshRenderer::shadowRadius)
        .field("wheelAngle", &MeshRenderer::wheelAngle)
        .field("steerAngle", &MeshRenderer::steerAngle)
        .field("spinWheels", &MeshRenderer::spinWheels)
        .field("textureOffset", &MeshRenderer::textureOffset)
        .validate([](const MeshRenderer& m) {
            // A bad kind or size fails at load, with the reason; the geometry is built once, later,
            // when the renderer first needs it.
            if (auto checked = procedural::checkByName(m.mesh, m.params()); !checked) return checked.error();
            if (m.emissive < 0 || m.emissive > 1) return std::string("emissive must be 0..1");
            // An empty string means the values are accepted; any other text is the reason for
            // refusal.
            return std::string();
        });
}

void Camera::Reflect(TypeBuilder<Camera>& t) {
    t.field("fieldOfView", &Camera::fieldOfView)
        .field("nearClipPlane", &Camera::nearClipPlane)
        .field("farClipPlane", &Camera::farClipPlane)
        .field("depth", &Camera::depth)
        .field("backgroundColor", &Camera::backgroundColor)
        .validate([](const Camera& c) {
            // Testing the negated range also rejects NaN, for which every comparison is false; the
            // clip plane test works the same way.
            if (!(c.fieldOfView > 0 && c.fieldOfView < 180))
                return std::string("fieldOfView must be in (0, 180)");
            if (!(c.nearClipPlane > 0 && c.farClipPlane > c.nearClipPlane))
                return std::string("clip planes must satisfy 0 < near < far");
            return std::string();
        });
}

void Light::Reflect(TypeBuilder<Light>& t) {
    t.field("color", &Light::color).field("intensity", &Light::intensity);
}

void RenderSettings::Reflect(TypeBuilder<RenderSettings>& t) {
    t.field("ambientSky", &RenderSettings::ambientSky)
        .field("ambientGround", &RenderSettings::ambientGround)
        .field("fog", &RenderSettings::fog)
        .field("fogColor", &RenderSettings::fogColor)
        .field("fogStart", &RenderSettings::fogStart)
        .field("fogEnd", &RenderSettings::fogEnd)
        .field("windowLights", &RenderSettings::windowLights)
        .field("wetness", &RenderSettings::wetness)
        .field("rain", &RenderSettings::rain);
}

void SpotLight::Reflect(TypeBuilder<SpotLight>& t) {
    t.field("color", &SpotLight::color)
        .field("intensity", &SpotLight::intensity)
        .field("range", &SpotLight::range)
        .field("angle", &SpotLight::angle)
        .field("priority", &SpotLight::priority)
        .validate([](const SpotLight& s) -> std::string {
            if (!(s.range > 0)) return "range must be positive";
            if (!(s.angle > 0 && s.angle < 180)) return "angle must be between 0 and 180 degrees";
            return {};
        });
}

void Glow::Reflect(TypeBuilder<Glow>& t) {
    t.field("color", &Glow::color).field("size", &Glow::size).field("brightness", &Glow::brightness);
}

// A flag that was never set reads as false, and the lookup doesn't add it to the map.
bool Animator::GetBool(const std::string& name) const {
    auto it = bools_.find(name);
    return it != bools_.end() && it->second;
}

// Dance wins when both flags are set; Idle is what remains when neither is.
procedural::PersonPose Animator::pose() const {
    if (GetBool(danceParameter)) return procedural::PersonPose::Dance;
    if (GetBool(walkParameter)) return procedural::PersonPose::Walk;
    return procedural::PersonPose::Idle;
}

// Summing scaled steps keeps the pose continuous when speed changes; multiplying total time by
// speed would make it jump. A speed of 0 freezes it.
void Animator::update() { time_ += world().time().deltaTime * speed; }

void Animator::Reflect(TypeBuilder<Animator>& t) {
    t.field("speed", &Animator::speed)
        .field("walkParameter", &Animator::walkParameter)
        .field("danceParameter", &Animator::danceParameter);
}

// The results are discarded, so the calls matter only for their effect. Each component with a
// Reflect above has its line here.
void registerRenderTypes() {
    typeOf<MeshRenderer>();
    typeOf<Camera>();
    typeOf<Light>();
    typeOf<RenderSettings>();
    typeOf<Glow>();
    typeOf<SpotLight>();
    typeOf<Animator>();
}

}  // namespace engine::render

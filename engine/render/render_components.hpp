#pragma once
// Scene components the renderer reads: meshes, cameras, the sun, scene-wide light and fog,
// glows and pose animation. They hold data only; RenderSystem (world_render.hpp) draws them.
#include <map>
#include <string>

#include "engine/core/behaviour.hpp"
#include "engine/render/procedural_meshes.hpp"

namespace engine::render {

class WorldSceneBuilder;

/// Base of the components the renderer reads. While live (enabled, on an active object) each one
/// is registered with its world's retained render scene (WorldSceneBuilder), so a frame touches
/// only what is live and moving instead of walking every object.
class RenderComponent : public Component {
  public:
    enum class Kind : std::uint8_t { Mesh, Camera, Light, Settings, Glow, Spot };
    Kind renderKind() const { return kind_; }
    void onEnable() override;
    void onDisable() override;
    ~RenderComponent() override;

  protected:
    explicit RenderComponent(Kind k) : kind_(k) {}

  private:
    friend class WorldSceneBuilder;
    Kind kind_;
    std::uint8_t list_ = 0xff;  // which list of `scene_` holds it (0xff: registered, not drawn)
    std::uint32_t index_ = 0;   // its slot in that list
    WorldSceneBuilder* scene_ = nullptr;
};

/// A procedural mesh by kind name (procedural::kindNames) with its parameters; 0 means the kind's
/// default. Static renderers are merged into the city's batches; one moved after it was first
/// drawn leaves them (one rebatch) and is drawn as a moving renderer from then on. The kind and
/// parameters are read when the renderer goes live (switch it off and on to change the mesh); the
/// colour, material and pose fields are read every frame.
class MeshRenderer : public RenderComponent {
  public:
    static constexpr std::string_view kTypeName = "MeshRenderer";
    MeshRenderer() : RenderComponent(Kind::Mesh) {}
    std::string mesh = "box";
    float length = 0, width = 0, depth = 0, height = 0;
    int floors = 0, number = 0, style = 0, colorIndex = 0, seed = 0, skin = 0, shirt = 0;
    Color color{1, 1, 1, 1};  // material colour, multiplies the mesh's own colours
    float specular = 0.08f;
    float emissive = 0.f;
    bool isStatic = false;
    bool castShadow = false;   // a blob shadow on the ground under it
    float shadowRadius = 0.f;  // m; 0 = from the mesh's footprint
    /// Wheel turn in radians and steering in degrees for vehicles; spinWheels turns the wheels by
    /// the distance the object moves forward each frame.
    float wheelAngle = 0.f;
    float steerAngle = 0.f;
    bool spinWheels = true;
    /// Main texture offset in texture widths (the picture repeats). The guide arrow ("arrow")
    /// scrolls its chevrons along its length by offset.x (a static one keeps the rest picture);
    /// other meshes carry no texture.
    Vec2 textureOffset{0, 0};

    /// The parameters as procedural::byName reads them (zeros left out).
    procedural::MeshParams params() const;
    /// A key naming the mesh and its parameters, equal for equal meshes.
    std::string meshKey() const;
    /// m/s the wheels roll at along the vehicle's forward axis (negative reversing), from the
    /// last frame's movement; 0 for anything that is not a vehicle and while time stands still.
    float rollSpeed() const { return rollSpeed_; }
    void lateUpdate() override;
    static void Reflect(TypeBuilder<MeshRenderer>& t);

  private:
    bool havePrev_ = false;
    Vec3 prevPos_{0};
    float rollSpeed_ = 0;
};

/// A perspective camera. The scene draws through the live camera with the highest depth (the
/// first in scene order on a tie), so switching camera objects switches the view.
class Camera : public RenderComponent {
  public:
    static constexpr std::string_view kTypeName = "Camera";
    Camera() : RenderComponent(Kind::Camera) {}
    float fieldOfView = 60.f;  // vertical, degrees
    float nearClipPlane = 0.3f, farClipPlane = 1000.f;
    int depth = 0;
    Color backgroundColor{158 / 255.f, 205 / 255.f, 235 / 255.f, 1};
    static void Reflect(TypeBuilder<Camera>& t);
};

/// The sun: a directional light shining along its object's forward axis.
class Light : public RenderComponent {
  public:
    static constexpr std::string_view kTypeName = "Light";
    Light() : RenderComponent(Kind::Light) {}
    Color color{1, 246 / 255.f, 228 / 255.f, 1};
    float intensity = 0.85f;
    static void Reflect(TypeBuilder<Light>& t);
};

/// Scene-wide ambient light and distance fog (one live instance is used).
class RenderSettings : public RenderComponent {
  public:
    static constexpr std::string_view kTypeName = "RenderSettings";
    RenderSettings() : RenderComponent(Kind::Settings) {}
    Color ambientSky{150 / 255.f, 170 / 255.f, 195 / 255.f, 1};
    Color ambientGround{96 / 255.f, 90 / 255.f, 80 / 255.f, 1};
    bool fog = true;
    Color fogColor{186 / 255.f, 215 / 255.f, 232 / 255.f, 1};
    float fogStart = 60.f, fogEnd = 320.f;  // m
    /// 0..1: how brightly the lit windows of the buildings glow (0 by day, 1 at night).
    float windowLights = 0.f;
    /// 0..1: a wet road (darker, with a sheen towards the light) and, above 0, falling rain.
    float wetness = 0.f;
    float rain = 0.f;  // 0..1: how dense the falling rain is around the camera
    static void Reflect(TypeBuilder<RenderSettings>& t);
};

/// A lens-flare-like glow at its object's position; drawn while the component is enabled and its
/// object active (emergency lights switch the enabled flag).
class Glow : public RenderComponent {
  public:
    static constexpr std::string_view kTypeName = "Glow";
    Glow() : RenderComponent(Kind::Glow) {}
    Color color{60 / 255.f, 130 / 255.f, 1, 1};
    float size = 1.5f;       // m across
    float brightness = 1.f;  // multiplies the colour
    static void Reflect(TypeBuilder<Glow>& t);
};

/// A cone of light shining along its object's forward axis: headlights, street lamps. Only the
/// few live spots nearest the camera light the scene (Environment::kMaxSpots); a lamp that is
/// off is a disabled component.
class SpotLight : public RenderComponent {
  public:
    static constexpr std::string_view kTypeName = "SpotLight";
    SpotLight() : RenderComponent(Kind::Spot) {}
    Color color{1, 0.93f, 0.78f, 1};
    float intensity = 1.5f;
    float range = 30.f;  // m: the light fades to nothing at this distance
    float angle = 50.f;  // degrees: the cone's full opening
    int priority = 0;    // higher goes first (the driven bus's headlights), then the nearest
    static void Reflect(TypeBuilder<SpotLight>& t);
};

/// Pose animation for a person mesh on the same object: bool parameters choose the clip (dance
/// over walk over idle) and `speed` scales playback (0 freezes the pose).
class Animator : public Component {
  public:
    static constexpr std::string_view kTypeName = "Animator";
    float speed = 1.f;
    std::string walkParameter = "walk";
    std::string danceParameter = "dance";

    void SetBool(const std::string& name, bool value) { bools_[name] = value; }
    bool GetBool(const std::string& name) const;
    procedural::PersonPose pose() const;
    /// Seconds of animation played so far.
    float clipTime() const { return time_; }
    void update() override;
    static void Reflect(TypeBuilder<Animator>& t);

  private:
    std::map<std::string, bool, std::less<>> bools_;
    float time_ = 0;
};

/// Registers the render components with the type registry.
void registerRenderTypes();

}  // namespace engine::render

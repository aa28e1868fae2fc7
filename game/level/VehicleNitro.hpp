#pragma once
// The bus's nitro, on the object that carries its physics body: while the nitro button is held
// it pushes the bus along its forward axis up to `maxVelocity`, lights the afterburners and
// widens the main camera; the gauge drains while boosting and refills in nitro pickups.
#include "engine/core/behaviour.hpp"
#include "engine/physics/rigidbody.hpp"
#include "engine/ui/ui_components.hpp"

namespace game {

class VehicleNitro : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "VehicleNitro";
    enum class Mode { Acceleration = 0, Impulse = 1 };

    Mode mode = Mode::Acceleration;
    float value = 10;        ///< m/s^2 (Acceleration) or m/s per frame (Impulse)
    float maxVelocity = 50;  ///< m/s: no push at or above this speed
    float startLook = 60;    ///< degrees: the main camera's normal field of view
    float EndLook = 75;      ///< degrees: the widest field of view while boosting
    bool NitroClicked = false;
    engine::Ref<engine::Image> nitrobar;  ///< the gauge; fill 0..1 is the nitro left
    bool nitrobarimage = false;           ///< inside a pickup: the gauge refills
    engine::Ref<engine::GameObject> Car1AfterBurner1;
    engine::Ref<engine::GameObject> Car1AfterBurner2;
    engine::Ref<engine::Rigidbody> m_rigidbody;
    bool isNitro = false;
    int Selectedmode = 0;

    /// Gauge drain while boosting, fill per second.
    static constexpr float kDrainPerSecond = 0.2f;
    /// Gauge refill inside a pickup, fill per second.
    static constexpr float kRefillPerSecond = 35.f;
    static constexpr float kWidenDegPerSecond = 40.f;
    static constexpr float kReturnDegPerSecond = 60.f;

    void NitroButtonClickedDown1();
    void NitroButtonClickedUp1();

    void onEnable() override;
    void start() override;
    void update() override;
    void fixedUpdate() override;
    void onTriggerEnter(engine::Component& other) override;
    void onTriggerExit(engine::Component& other) override;
    static void Reflect(engine::TypeBuilder<VehicleNitro>& t);

  private:
    float speed() const;
    float gauge() const;
    void setNitroButton(bool on);
};

}  // namespace game

#pragma once
// The loading overlay that the main menu, mode selection, level selection and the garage share:
// shown when a navigation starts, it counts a percentage up at `speed` percent per second while the
// navigation's fixed wait runs. It is a timer display only; the wait, not the bar, triggers the load.
#include "engine/core/behaviour.hpp"

namespace game {

class LoadingScreen : public engine::Behaviour {
  public:
    engine::Ref<engine::GameObject> Loading;        // the overlay, hidden until a navigation starts
    engine::Ref<engine::GameObject> LoadingBar;     // Image whose fill shows the progress
    engine::Ref<engine::GameObject> TextIndicator;  // Text showing "57%"
    engine::Ref<engine::GameObject> TextLoading;    // caption, switched off once the bar is full
    float currentAmount = 0;                        // percent
    float speed = 100;                              // percent per second of scaled time
    bool check = false;                             // while true the overlay advances

  protected:
    /// One frame of the overlay (call every frame; does nothing while `check` is false).
    void updateLoading();
    /// Lists the overlay's fields for a derived class's reflection.
    template <class C>
    static void reflectLoading(engine::TypeBuilder<C>& t) {
        t.template field<engine::Ref<engine::GameObject>>("Loading", &C::Loading)
            .template field<engine::Ref<engine::GameObject>>("LoadingBar", &C::LoadingBar)
            .template field<engine::Ref<engine::GameObject>>("TextIndicator", &C::TextIndicator)
            .template field<engine::Ref<engine::GameObject>>("TextLoading", &C::TextLoading)
            .template field<float>("currentAmount", &C::currentAmount)
            .template field<float>("speed", &C::speed)
            .template field<bool>("check", &C::check);
    }
};

/// Switches an object on or off when the reference is set.
void setActive(const engine::Ref<engine::GameObject>& r, bool on);
/// Sets the label of an object's Text when both exist.
void setText(const engine::Ref<engine::GameObject>& r, const std::string& text);

}  // namespace game

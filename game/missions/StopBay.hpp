#pragma once
// What both kinds of passenger stop are: a trigger volume on the road. Holding the bus
// ("Player") inside fills the parking gauge in one second of scaled time; a full gauge activates
// the bay once: the gauge leaves the screen, the buses snap to the bay and freeze, and the
// parking camera takes over. What follows (a door button, a door that opens by itself, the next
// bay, the level's end) is each kind's own, as is its class-wide passenger count.
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/ui/ui_components.hpp"

namespace game {

class StopBay : public engine::Behaviour {
  public:
    bool isInParkingPosition = false;
    bool isReadyTostartParking = false;  ///< activated; set once, never cleared
    engine::Ref<engine::Image> parkingImage;
    engine::Ref<engine::GameObject> MainCamera;
    engine::Ref<engine::GameObject> ParkingCamera;
    /// The level's buses; entries 0 to 3 are filled from "Cars" when the bay starts.
    std::vector<engine::Ref<engine::GameObject>> Buses;
    bool isPassengerIsInTheBus = false;

    /// Still waiting for the bus: switched on and not yet activated.
    bool open() const { return enabled() && !isReadyTostartParking; }

    void start() override;
    void update() override;
    void onTriggerEnter(engine::Component& other) override;
    void onTriggerExit(engine::Component& other) override;

  protected:
    /// The fields every kind of stop has, for the kind's own reflection (before its own fields).
    template <class T>
    static void reflectShared(engine::TypeBuilder<T>& t) {
        t.field("isInParkingPosition", as<T>(&StopBay::isInParkingPosition))
            .field("isReadyTostartParking", as<T>(&StopBay::isReadyTostartParking))
            .field("parkingImage", as<T>(&StopBay::parkingImage))
            .field("MainCamera", as<T>(&StopBay::MainCamera))
            .field("ParkingCamera", as<T>(&StopBay::ParkingCamera))
            .field("Buses", as<T>(&StopBay::Buses))
            .field("isPassengerIsInTheBus", as<T>(&StopBay::isPassengerIsInTheBus));
    }

  private:
    template <class T, class V>
    static V T::*as(V StopBay::*member) {
        return static_cast<V T::*>(member);
    }
    /// The kind's class-wide count of passengers that reached the bus.
    virtual int& passengerCount() = 0;
    /// After the shared activation steps: what the kind does next.
    virtual void activated() = 0;
    /// The first passenger reached the bus.
    virtual void passengerArrived() = 0;
    void activate();
};

}  // namespace game

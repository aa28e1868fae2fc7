#pragma once
// A mission level (Level6: traffic, the fine and checkpoints; Level7: the hotel valet) loaded
// headless, its objective confirmed, with shortcuts for placing the driven bus and the walker.
#include "engine/physics/rigidbody.hpp"
#include "engine/physics/vehicle_manager.hpp"
#include "tests/game/level/level_test_support.hpp"

namespace testing_support {

struct MissionLevel {
    LevelWorld l;
    engine::GameObject* bus = nullptr;

    MissionLevel(int level, int selectedBus) {
        l.prefs->setInt("SelectedMode", 2);
        l.prefs->setInt("CurrentLevel", level);
        l.prefs->setInt("SelectedBus", selectedBus);
        l.load("Level" + std::to_string(level));
        l.run(0.5f);
        l.click("ObjectiveDialogScript.OkButtonClicked");
        auto* v = l.world.findObjectOfType<engine::VehicleManager>()->currentVehicle();
        if (v) bus = &v->gameObject();
    }
    /// Puts the standing bus `back` metres behind `target`'s position, facing the way it faces.
    void placeBusBehind(engine::GameObject& target, float back) {
        auto& t = target.transform();
        bus->transform().setPosition(t.position() - t.forward() * back + engine::Vec3(0, 0.05f, 0));
        bus->transform().setRotation(t.rotation());
        if (auto* rb = bus->getComponent<engine::Rigidbody>(); rb && !rb->isKinematic)
            rb->setVelocity({0, 0, 0});
    }
    bool kinematic(engine::GameObject* b) {
        auto* rb = b ? b->getComponent<engine::Rigidbody>() : nullptr;
        return rb && rb->isKinematic;
    }
    engine::GameObject* busNumber(int n) { return l.world.findWithTag("Cars")->child(n - 1); }
};

}  // namespace testing_support

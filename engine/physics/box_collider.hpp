#pragma once
// A box collider, solid or trigger, optionally a compound of several boxes (a bus body). Sizes are
// in the object's frame and scale with the object.
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/physics/physics_world.hpp"

namespace engine {

class BoxCollider : public Component {
  public:
    static constexpr std::string_view kTypeName = "BoxCollider";

    bool isTrigger = false;
    Vec3 size{1, 1, 1};    ///< full edge lengths, each positive
    Vec3 center{0, 0, 0};  ///< box centre in the object's frame
    /// Further boxes of the same collider, pairwise: compoundCenters[i] with compoundSizes[i].
    std::vector<Vec3> compoundCenters;
    std::vector<Vec3> compoundSizes;

    physics::ColliderId id() const { return id_; }

    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;
    static void Reflect(TypeBuilder<BoxCollider>& t);
    /// Why these field values cannot make a collider, or empty.
    std::string problem() const;

  private:
    friend class PhysicsSystem;
    physics::ColliderId id_;
    GameObject* attachedTo_ = nullptr;  // the Rigidbody's object it was built on, or null
    // What was last applied, to notice changes made from code.
    bool appliedTrigger_ = false;
    Vec3 appliedSize_{0}, appliedCenter_{0}, appliedScale_{0};
    std::size_t appliedCompound_ = 0;
    physics::Pose lastPose_;
    // The transform's world version and scale as of the last step that read them.
    std::uint64_t seenVersion_ = ~std::uint64_t(0);
    Vec3 seenScale_{1};
};

}  // namespace engine

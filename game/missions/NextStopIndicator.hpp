#pragma once
// Route guidance on the HUD. While the next stop's bay is out of the picture (behind a corner,
// behind the bus, off to a side) an arrow at the edge of the screen points the way to it; once
// the bay is in view the arrow goes. The arrow floating over the bay is kept at least
// `minArrowPixels` tall on a 720-line screen, so it reads from down the street.
#include <vector>

#include "engine/core/behaviour.hpp"

namespace game {

class NextStopIndicator : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "NextStopIndicator";
    engine::Ref<engine::GameObject> pointer;  ///< HUD image of an arrow pointing up, anchored at the centre
    float edgeMargin = 80;                    ///< canvas units between the arrow and the screen's edge
    float topMargin = 160;                    ///< the same at the top, clear of the clock and the hint
    float minArrowPixels = 56;                ///< the bay's own arrow, tall, at 720 lines

    /// Whether the pointer shows this frame.
    bool pointing() const { return pointing_; }

    void start() override;
    void lateUpdate() override;
    static void Reflect(engine::TypeBuilder<NextStopIndicator>& t);

  private:
    bool pointing_ = false;
    // Looked up once: the scene's cameras and bays do not change while it runs, and a frame
    // allocates nothing.
    std::vector<engine::Ref<engine::Component>> cameras_;
    std::vector<engine::Ref<engine::Component>> bays_;  // the bays' scripts
};

}  // namespace game

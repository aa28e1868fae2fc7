#pragma once
// A model of a person playing a level on the keyboard, to show that a person can. Unlike the
// autopilot it knows nothing of the level: no route, no mission objects. It looks at the picture
// the player gets (what lies inside the main camera's view and in its line of sight: the ground
// arrows, the bay markers and the arrows over the stops, the speedometer, the buttons on screen),
// takes in what it saw 200 ms after the fact, and answers only with keys a person has: Up, Down,
// Left, Right (each fully on or off), Space and R. The dialogs' buttons it presses as Enter does
// (the one button of the objective dialog, the door button at a stop). It counts the bus's
// contacts with walls, cars and kerbs' buildings and the times it pressed R.
//
// It is a World system: once started, it looks and acts in every frame's input phase.
#include <deque>
#include <string>
#include <vector>

#include "engine/core/world.hpp"
#include "engine/physics/physics_world.hpp"

namespace tools {

class HumanDriver : public engine::System {
  public:
    float reactionSeconds = 0.2f;  ///< from seeing something to acting on it
    float cruiseKmh = 32;          ///< on a straight street
    float cornerKmh = 22;          ///< through a junction

    /// Starts playing the loaded level (and any level loaded later). Returns "" or why it cannot.
    std::string start();
    void stop() { running_ = false; }
    /// "" while playing, "complete" or "fail" once a result dialog shows.
    const std::string& result() const { return result_; }
    /// Scaled seconds from the objective's OK to the result dialog (or to now).
    double drivingSeconds() const;
    int wallContacts() const { return contacts_; }
    int resets() const { return resets_; }

    void onInput(engine::World& w) override;

    /// One thing on the screen: where it lies on the ground (judged from the picture) and, for an
    /// arrow, which way it points.
    struct Sight {
        enum Kind { RouteArrow, Stop } kind;
        engine::Vec3 position;
        engine::Vec3 direction;  // flat, unit
    };

  private:
    struct Glance {
        double time;
        std::vector<Sight> seen;
        engine::Vec3 busPosition, busForward;
        float speedKmh;
        bool doorButton, okButton, resultShown;
    };
    Glance look(engine::World& w);
    void remember(const Glance& g);
    std::vector<engine::Vec3> plan(const Glance& g, bool& towardsStop, float& stopDistance) const;
    void key(engine::World& w, engine::Key k, bool down);
    void release(engine::World& w);
    void countContacts(engine::World& w);

    bool running_ = false;
    std::string result_;
    double startTime_ = -1, endTime_ = -1, sceneTime_ = 0;
    const engine::Scene* scene_ = nullptr;
    std::deque<Glance> glances_;
    std::vector<Sight> arrows_;  // remembered ground arrows not yet passed
    bool haveStop_ = false;
    Sight stop_{};  // the stop last seen
    double stopSeenAt_ = -1;
    std::uint32_t held_ = 0;  // keys this driver holds, as bits
    double stuckSince_ = -1, reversingUntil_ = -1, lastContact_ = -10;
    int unstickTries_ = 0;
    int contacts_ = 0, resets_ = 0;
    std::uint64_t lastStep_ = 0;
    double standingAtStopSince_ = -1;
};

}  // namespace tools

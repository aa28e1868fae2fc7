#pragma once
// A model of a person playing a level on the keyboard, to show that a person can. Unlike the
// autopilot it knows nothing of the level: no route, no mission objects. It looks at the picture
// the player gets (what lies inside the main camera's view and in its line of sight: the ground
// arrows, the bus bays and the small spots a walker makes for, the cars ahead, the speedometer,
// the buttons and texts on screen), takes in what it saw 200 ms after the fact, and answers only
// with keys a person has: Up, Down, Left, Right (each fully on or off) and R at the wheel; W, A,
// S, D on foot; E to get out of the bus and back in; Enter for whatever a dialog or prompt offers
// (its default button: OK, Open door, Stop car...). It counts the bus's contacts with walls, cars
// and kerbs' buildings and the times it pressed R.
//
// It is a World system: once started, it looks and acts in every frame's input phase. Enter
// reaches the buttons through the UI's keyboard focus, so the world needs the UI's systems
// (app::installHeadlessUi) as the game has them.
#include <algorithm>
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
        // A bus bay (Stop), a walker's spot (Spot: a small bay), a car on the road.
        enum Kind { RouteArrow, Stop, Spot, Car } kind;
        engine::Vec3 position;
        engine::Vec3 direction;  // flat, unit
    };

  private:
    struct Glance {
        double time;
        std::vector<Sight> seen;
        engine::Vec3 busPosition, busForward;
        float speedKmh;
        bool okButton, resultShown;
        bool prompt;   // a default button on screen: Enter presses it
        bool atWheel;  // the speedometer shows: the driver is in the bus
        bool onFoot;   // the speedometer is gone and the camera follows a walker
        bool exitButton, enterButton;
        bool backToBus;                    // the hint says to walk to the bus
        bool busInView;                    // the bus is in the picture
        engine::Vec3 walker, viewForward;  // on foot: the figure followed, the camera's heading
    };
    Glance look(engine::World& w);
    void remember(const Glance& g);
    std::vector<engine::Vec3> plan(const Glance& g, bool& towardsStop, float& stopDistance) const;
    void key(engine::World& w, engine::Key k, bool down);
    void release(engine::World& w);
    void countContacts(engine::World& w);
    void walk(engine::World& w, const Glance& g);
    bool used(const Sight& s) const;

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
    bool fullSpeed_ = false;  // the objective said to take the course at full speed
    double lastEnter_ = -10, lastE_ = -10, bayUsedAt_ = -10;
    std::vector<engine::Vec3> usedBays_, usedSpots_;  // done with: not to be made for again
    struct SeenCar {
        engine::Vec3 position;
        double seenAt;
        float speed;  // m/s along the bus's way
        /// Where it will be by `t` as a driver guesses: on along the way at the speed it had.
        engine::Vec3 at(double t, engine::Vec3 way) const {
            return position + way * (std::max(0.f, speed) * float(t - seenAt));
        }
    };
    std::vector<SeenCar> cars_;  // cars seen in the last few seconds
    bool haveSpot_ = false;
    Sight spot_{};
};

}  // namespace tools

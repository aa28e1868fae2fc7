/*
 * Runs the lights of a crossing from the clock and catches the driven bus entering on red. The
 * light for either road is computed from the time on demand, so lamps, queries and the red check
 * cannot disagree. The frame update refreshes the lamps and takes the caption down, while the
 * physics step watches for the bus and puts the caption up. Enabled junctions also keep themselves
 * in the shared list live_.
 */
#include "game/missions/JunctionSignal.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core/world.hpp"

namespace game {

namespace {
constexpr double kCaptionSeconds = 3;
constexpr std::string_view kCaption = "RedLightCaption";

// Only the larger horizontal part counts, so opposite headings share a light; an exact diagonal
// falls to north-south.
bool alongEastWest(const engine::Vec3& d) { return std::abs(d.x) > std::abs(d.z); }
}  // namespace

// The two roads run the same cycle half a turn apart. With green 10, amber 3 and clear 2, half is
// 15 and the cycle 30: north-south is green to 10, amber to 13, then red. At 16, east-west reads
// (16 + 15) mod 30 = 1 and is green. Between 13 and 15 both are red, which lets the crossing
// empty.
JunctionSignal::Light JunctionSignal::light(bool eastWest) const {
    const double half = greenSeconds + amberSeconds + clearSeconds;
    double t = std::fmod(time().time + offset, 2 * half);
    if (eastWest) t = std::fmod(t + half, 2 * half);
    if (t < greenSeconds) return Light::Green;
    if (t < greenSeconds + amberSeconds) return Light::Amber;
    return Light::Red;
}

float JunctionSignal::secondsUntilGreen(const engine::Vec3& dir) const {
    const double half = greenSeconds + amberSeconds + clearSeconds;
    double t = std::fmod(time().time + offset, 2 * half);
    if (alongEastWest(dir)) t = std::fmod(t + half, 2 * half);
    // Amber counts as waiting, since the next green is a cycle's end away: with a 30 s cycle, 12 s
    // in gives 18.
    return t < greenSeconds ? 0.f : float(2 * half - t);
}

JunctionSignal::Light JunctionSignal::lightFor(const engine::Vec3& dir) const {
    return light(alongEastWest(dir));
}

// The search keeps a junction from being listed twice. Resetting shown_ makes the next showLamps
// write all the lamps again.
void JunctionSignal::onEnable() {
    if (std::find(live_.begin(), live_.end(), this) == live_.end()) live_.push_back(this);
    shown_ = -1;
}

// live_ holds plain pointers, so a destroyed junction must take itself out; erasing one already
// removed by onDisable does nothing.
JunctionSignal::~JunctionSignal() { std::erase(live_, this); }

void JunctionSignal::onDisable() { std::erase(live_, this); }

void JunctionSignal::showLamps() {
    const Light ns = northSouth(), ew = eastWest();
    // Both lights are packed into one number so the lamps are touched only when either changes.
    const int state = int(ns) * 3 + int(ew);
    if (state == shown_) return;
    shown_ = state;
    auto set = [](const engine::Ref<engine::render::Glow>& g, bool on) {
        if (auto* p = g.get()) p->setEnabled(on);
    };
    set(nsGreen, ns == Light::Green);
    set(nsAmber, ns == Light::Amber);
    set(nsRed, ns == Light::Red);
    set(ewGreen, ew == Light::Green);
    set(ewAmber, ew == Light::Amber);
    set(ewRed, ew == Light::Red);
}

void JunctionSignal::update() {
    showLamps();
    // Zero means no caption is pending from this junction.
    if (captionUntil_ > 0 && time().time >= captionUntil_) {
        captionUntil_ = 0;
        if (auto* c = world().findIncludingInactive(kCaption)) c->setActive(false);
    }
}

void JunctionSignal::fixedUpdate() {
    // The driven bus is the one active object tagged "Player".
    auto* bus = world().findWithTag("Player");
    // Forgetting the bus here means one that turns up inside later counts as a new entry.
    if (!bus) {
        busInside_ = false;
        return;
    }
    const engine::Vec3 p = bus->transform().position() - transform().position();
    // A square along the world axes; height is ignored.
    const bool inside = std::abs(p.x) < halfWidth && std::abs(p.z) < halfWidth;
    // Only the step of entry is judged, so a light that turns red while the bus is already
    // crossing does not count.
    if (inside && !busInside_) {
        // It came in along its heading; a red for that way is a red run.
        if (lightFor(bus->transform().forward()) == Light::Red) {
            ++redRuns_;
            if (auto* c = world().findIncludingInactive(kCaption)) c->setActive(true);
            captionUntil_ = time().time + kCaptionSeconds;
        }
    }
    busInside_ = inside;
}

void JunctionSignal::Reflect(engine::TypeBuilder<JunctionSignal>& t) {
    t.field("greenSeconds", &JunctionSignal::greenSeconds)
        .field("amberSeconds", &JunctionSignal::amberSeconds)
        .field("clearSeconds", &JunctionSignal::clearSeconds)
        .field("offset", &JunctionSignal::offset)
        .field("halfWidth", &JunctionSignal::halfWidth)
        .field("stopLine", &JunctionSignal::stopLine)
        .field("nsRed", &JunctionSignal::nsRed)
        .field("nsAmber", &JunctionSignal::nsAmber)
        .field("nsGreen", &JunctionSignal::nsGreen)
        .field("ewRed", &JunctionSignal::ewRed)
        .field("ewAmber", &JunctionSignal::ewAmber)
        .field("ewGreen", &JunctionSignal::ewGreen)
        .validate([](const JunctionSignal& s) -> std::string {
            // The negated comparisons also reject NaN. A positive green time keeps the cycle above
            // zero, which fmod needs.
            if (!(s.greenSeconds > 0) || !(s.amberSeconds >= 0) || !(s.clearSeconds >= 0))
                return "greenSeconds must be positive, amberSeconds and clearSeconds not negative";
            // fmod keeps the sign of its first argument, so a negative offset could give a
            // negative time that reads as green.
            if (!(s.offset >= 0)) return "offset must not be negative";
            if (!(s.halfWidth > 0) || !(s.stopLine >= s.halfWidth))
                return "halfWidth must be positive and stopLine at least halfWidth";
            return {};
        });
}

}  // namespace game

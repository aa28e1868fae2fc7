#include "tests/app/fixture_types.hpp"

#include <cstdio>

#include "engine/core/log.hpp"
#include "engine/platform/pref_store.hpp"

namespace fixtures {

void FixtureNavigator::Go() {
    ++clicks;
    world().services.prefs->setInt("Visited", clicks);
    engine::Log::write("navigating to " + nextScene);
    StartCoroutine(Travel());
}

engine::Co FixtureNavigator::Travel() {
    co_await engine::WaitSeconds{wait};
    world().loadSceneAsync(nextScene);
}

void FixtureNavigator::Reflect(engine::TypeBuilder<FixtureNavigator>& t) {
    t.field("nextScene", &FixtureNavigator::nextScene)
        .field("wait", &FixtureNavigator::wait)
        .field("clicks", &FixtureNavigator::clicks)
        .op("Go", &FixtureNavigator::Go);
}

void FixtureWriter::start() { value = world().services.prefs->getInt("counter", 0); }

void FixtureWriter::update() {
    // Several writes a frame so a kill lands between a commit and its acknowledgement often, and
    // the telemetry key beside them, as a driven bus writes it.
    for (int i = 0; i < 20; ++i) {
        ++value;
        world().services.prefs->setInt("counter", value);
        world().services.prefs->setFloat("BusSpeed", float(value % 25));
    }
}

void FixtureWriter::Reflect(engine::TypeBuilder<FixtureWriter>& t) {
    t.field("value", &FixtureWriter::value);
}

void registerFixtureTypes() {
    engine::typeOf<FixtureNavigator>();
    engine::typeOf<FixtureWriter>();
}

}  // namespace fixtures

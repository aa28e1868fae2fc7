// The game's app with the fixture behaviours added, for app-level tests.
#include "app/app.hpp"
#include "busline/product_hooks.hpp"
#include "tests/app/fixture_types.hpp"

int main(int argc, char** argv) {
    return app::run(argc, argv, tools::productHooks(), fixtures::registerFixtureTypes);
}

// Every scenario the tests run names only members its verbs read: a misspelt member ("timout",
// "equal") would be ignored at run time and the step would quietly check less than it says.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tools/scenario/scenario_runner.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using tools::ScenarioRunner;

TEST(ScenarioFiles, EveryStepUsesOnlyMembersItsVerbReads) {
    int files = 0;
    for (auto& e : fs::recursive_directory_iterator(SCENARIO_DIR)) {
        if (e.path().extension() != ".json") continue;
        ++files;
        std::ifstream in(e.path());
        json j = json::parse(in, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << e.path();
        int k = 0;
        for (auto& step : j["steps"]) {
            ++k;
            const std::string verb = step.value("do", "");
            auto members = ScenarioRunner::membersOf(verb);
            ASSERT_TRUE(members) << e.path() << " step " << k << ": verb \"" << verb << "\"";
            if (step.contains("event")) continue;  // an event expectation matches the event's own fields
            for (auto& [key, value] : step.items()) {
                if (key == "do" || key == "comment") continue;
                EXPECT_NE(std::find(members->begin(), members->end(), key), members->end())
                    << e.path().filename() << " step " << k << ": " << verb << " takes no \"" << key << "\"";
            }
        }
    }
    EXPECT_GT(files, 0) << "no scenarios under " << SCENARIO_DIR;
}

TEST(ScenarioFiles, MembersOfAnUnknownVerbAreNone) {
    EXPECT_FALSE(ScenarioRunner::membersOf("fly"));
    EXPECT_TRUE(ScenarioRunner::membersOf("mark"));  // a verb that takes no members still exists
}

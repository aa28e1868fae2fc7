// Every scenario the tests run names only members its verbs read: a misspelt member ("timout",
// "equal") would be ignored at run time and the step would quietly check less than it says.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/core/world.hpp"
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

// A member of the wrong type fails the load with the step and the member named, never the run
// (nlohmann's type error once ended the process with an uncaught exception).
TEST(ScenarioFiles, AMemberOfTheWrongTypeIsRefusedWithItsStepAndName) {
    struct Case {
        const char* step;
        const char* says;
    };
    const Case cases[] = {
        {R"({"do": "expect", "object": "Bus", "active": "yes"})",
         R"(step 2: expect: "active" must be true or false)"},
        {R"({"do": "expect", "field": 3, "text": "x"})", R"(step 2: expect: "field" must be a string)"},
        {R"({"do": "wait_until", "scene": "MainMenu", "timeout": "10"})",
         R"(step 2: wait_until: "timeout" must be a number)"},
        {R"({"do": "expect", "event": "http", "count": 1.5})",
         R"(step 2: expect: "count" must be a whole number)"},
        {R"({"do": "key", "key": "up", "hold": 1})", R"(step 2: key: "hold" must be true or false)"},
        {R"({"do": "wait", "seconds": [1]})", R"(step 2: wait: "seconds" must be a number)"},
    };
    for (const Case& c : cases) {
        engine::World world;
        ScenarioRunner runner(world);
        const std::string text = std::string(R"({"steps": [{"do": "mark"}, )") + c.step + "]}";
        const std::string error = runner.loadText(text);
        EXPECT_NE(error.find(c.says), std::string::npos) << c.step << "\n  gave: " << error;
    }
    engine::World world;
    ScenarioRunner runner(world);
    EXPECT_EQ(
        runner.loadText(R"({"steps": [{"do": "expect", "object": "Bus", "active": true, "count": 2}]})"), "");
}

// Content JSON is read by a fast parser of its own and, for anything it declines, by nlohmann's:
// either way the document is the one nlohmann reads, to the type of every number.
#include "engine/scene_files/json_text.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace engine;
using nlohmann::json;

namespace {

// Equal values of equal types, all the way down (nlohmann's == takes 1, 1u and 1.0 as equal).
::testing::AssertionResult same(const json& a, const json& b, const std::string& at = "$") {
    if (a.type() != b.type())
        return ::testing::AssertionFailure() << at << ": " << a.type_name() << " against " << b.type_name();
    if (a.is_object()) {
        if (a.size() != b.size()) return ::testing::AssertionFailure() << at << ": members differ";
        for (auto it = a.begin(); it != a.end(); ++it) {
            if (!b.contains(it.key())) return ::testing::AssertionFailure() << at << ": no " << it.key();
            if (auto r = same(it.value(), b[it.key()], at + "." + it.key()); !r) return r;
        }
        return ::testing::AssertionSuccess();
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return ::testing::AssertionFailure() << at << ": lengths differ";
        for (std::size_t i = 0; i < a.size(); ++i)
            if (auto r = same(a[i], b[i], at + "[" + std::to_string(i) + "]"); !r) return r;
        return ::testing::AssertionSuccess();
    }
    if (a.is_number_float() && std::memcmp(&a.get_ref<const double&>(), &b.get_ref<const double&>(), 8) != 0)
        return ::testing::AssertionFailure() << at << ": " << a.dump() << " against " << b.dump();
    if (a != b) return ::testing::AssertionFailure() << at << ": " << a.dump() << " against " << b.dump();
    return ::testing::AssertionSuccess();
}

TEST(JsonText, ReadsWhatNlohmannReads) {
    const std::vector<std::string> texts = {
        R"({"a": 1, "b": -1, "c": 0, "d": -0, "e": 1.5, "f": -2.25e-3, "g": 1E5, "h": 18446744073709551615})",
        R"({"big": 18446744073709551616, "neg": -9223372036854775809, "tiny": 1e-320})",
        R"([true, false, null, [], {}, [[]], {"x": {}}])",
        R"({"s": "tab\there \"quoted\" back\\slash \/ \b\f\n\r", "u": "\u00e9\u20ac", "k": "caf)"
        "\xc3\xa9"
        R"("})",
        R"({"twice": 1, "twice": 2})",
        " \t\r\n{ \"spaced\" : [ 1 , 2 ] } \n",
        "\xef\xbb\xbf{\"bom\": 1}",
        R"({"pos": [0.1, 0.2, 0.30000000000000004, 123456.789, 3.4028234663852886e38]})",
    };
    // Which of them the fast reader takes itself; nlohmann's reads the rest.
    const std::vector<bool> plain = {true, false, true, false, true, true, false, true};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        SCOPED_TRACE(t);
        auto ours = parseJsonText(t);
        ASSERT_TRUE(ours) << ours.error();
        EXPECT_TRUE(same(*ours, json::parse(t)));
        EXPECT_EQ(parsePlainJson(t).has_value(), plain[i]);
    }
    const std::string deep = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(parsePlainJson(deep));
    EXPECT_FALSE(parsePlainJson("[" + deep + "]"));
}

TEST(JsonText, MalformedTextIsStillWordedByNlohmann) {
    for (const char* t :
         {"", "{", R"({"a": 01})", R"({"a": 1,})", R"({"a" 1})", "[1 2]", "{} x", R"({"a": tru})",
          "{\"a\": \"\x01\"}", R"({"a": -})", R"({"a": 1.})", R"({"a": 1e})", R"({"a": "\x"})"}) {
        SCOPED_TRACE(t);
        auto r = parseJsonText(t);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find("malformed JSON"), std::string::npos) << r.error();
    }
}

TEST(JsonText, EveryContentFileIsReadFastAsNlohmannReadsIt) {
    int files = 0;
    for (const char* sub : {"scenes", "prefabs"})
        for (const auto& e :
             std::filesystem::directory_iterator(std::filesystem::path(BUSLINE_CONTENT_DIR) / sub)) {
            if (e.path().extension() != ".json") continue;
            std::string text;
            ASSERT_TRUE(readWholeFile(e.path().string(), text));
            SCOPED_TRACE(e.path().string());
            auto ours = parsePlainJson(text);  // the fast reader takes every content file
            ASSERT_TRUE(ours);
            EXPECT_TRUE(same(*ours, json::parse(text)));
            ++files;
        }
    EXPECT_GT(files, 20);
}

}  // namespace

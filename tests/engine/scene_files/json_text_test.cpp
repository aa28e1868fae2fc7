// Content JSON is read by a fast parser of its own and, for anything it declines, by nlohmann's:
// either way the document is the one nlohmann reads, to the type of every number, whether it is
// kept as an nlohmann DOM or as the loader's flat tree.
#include "engine/scene_files/json_text.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "engine/core/content_files.hpp"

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
        R"({"b": 1, "a": {"z": [1, {"q": 0}], "y": 2, "z": 3}, "b": 3, "": null})",
        " \t\r\n{ \"spaced\" : [ 1 , 2 ] } \n",
        "\xef\xbb\xbf{\"bom\": 1}",
        R"({"pos": [0.1, 0.2, 0.30000000000000004, 123456.789, 3.4028234663852886e38]})",
    };
    // Which of them the fast reader takes itself; nlohmann's reads the rest.
    const std::vector<bool> plain = {true, false, true, true, true, true, true, true, true};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        SCOPED_TRACE(t);
        auto ours = parseJsonText(t);
        ASSERT_TRUE(ours) << ours.error();
        EXPECT_TRUE(same(*ours, json::parse(t)));
        EXPECT_EQ(parsePlainJson(t).has_value(), plain[i]);
        auto tree = parseJsonTree(t);
        ASSERT_TRUE(tree) << tree.error();
        EXPECT_TRUE(same((*tree)->root().toJson(), json::parse(t)));
    }
    const std::string deep = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(parsePlainJson(deep));
    EXPECT_FALSE(parsePlainJson("[" + deep + "]"));
}

// What the loader reads through: members in key order, a repeated key's last value, absent
// members as empty views, numbers as floats the way nlohmann converts them.
TEST(JsonText, TreeViewsAnswerAsTheDomWould) {
    for (bool plain : {true, false}) {
        // The same document, once for the fast reader and once (with an integer past 64 bits, which
        // only nlohmann's reads) for nlohmann's.
        std::string text = R"({"z": [1, -2, 2.5], "a": "x", "m": {"k": true}, "a": "last", "u": "\u0041"})";
        if (!plain) text.replace(text.find("true}"), 5, "true, \"big\": 18446744073709551616}");
        EXPECT_EQ(parsePlainJson(text).has_value(), plain);
        SCOPED_TRACE(text);
        auto tree = parseJsonTree(text);
        ASSERT_TRUE(tree) << tree.error();
        JsonView root = (*tree)->root();
        ASSERT_EQ(root.size(), 4u);
        EXPECT_EQ(root.key(0), "a");
        EXPECT_EQ(root.key(3), "z");
        EXPECT_EQ(root.find("a").string(), "last");
        EXPECT_EQ(root.find("u").string(), "A");
        EXPECT_TRUE(root.find("m").find("k").boolean());
        EXPECT_FALSE(root.find("missing"));
        EXPECT_FALSE(root.find("a").find("k")) << "a string has no members";
        JsonView z = root.find("z");
        ASSERT_TRUE(z.isArray());
        EXPECT_EQ(z[1].asFloat(), -2.0f);
        EXPECT_EQ(z[2].asFloat(), 2.5f);
        EXPECT_EQ(z.size(), 3u);
    }
    EXPECT_FALSE(parseJsonTree("{\"a\": [1,]}")) << "malformed text is refused by either path";
}

// Translated content is UTF-8 through and through: the fast reader takes every well-formed
// sequence and escape as nlohmann does, and leaves each malformed one to nlohmann's reader, which
// refuses it with its position.
TEST(JsonText, Utf8IsReadFastAndCheckedAsItGoes) {
    const std::vector<std::string> good = {
        "\xc3\xa9 \xd0\x9f\xd1\x83\xd1\x81 \xe0\xa4\xb9\xe0\xa4\xbf",  // 2- and 3-byte: Latin, Cyrillic,
                                                                       // Devanagari
        "\xd8\xa7\xd9\x84\xd8\xb9",                                    // Arabic
        "\xf0\x9f\x9a\x8c \xf4\x8f\xbf\xbf \xef\xbf\xbf \xe0\xa0\x80 \xed\x9f\xbf",  // 4-byte, the edges of
                                                                                     // each range
        R"(\u00e9\u0416\u0939)",
        R"(\ud83d\ude8c)",
        R"(a\u0000b)",
        R"(\uFFFD\u0041\/)",
    };
    for (const std::string& s : good) {
        const std::string t = "{\"k\": \"" + s + "\", \"" + s + "\": 1}";
        SCOPED_TRACE(t);
        auto fast = parsePlainJson(t);
        ASSERT_TRUE(fast);
        EXPECT_TRUE(same(*fast, json::parse(t)));
    }
    const std::vector<std::string> bad = {
        "\xc0\x80",
        "\xc1\xbf",
        "\xe0\x80\x80",
        "\xe0\x9f\xbf",  // overlong forms
        "\xed\xa0\x80",
        "\xed\xbf\xbf",  // surrogates written out
        "\xf4\x90\x80\x80",
        "\xf5\x80\x80\x80",
        "\xff",  // past U+10FFFF, never a lead
        "\x80",
        "a\xbfb",  // a continuation with no lead
        "\xe0\xa4",
        "\xf0\x9f\x9a",
        "\xc3",  // cut short by the quote
        R"(\ud83d)",
        R"(\ude8c)",
        R"(\ud83d\u0041)",
        R"(\ud83dx)",
        R"(\u12G4)",
    };
    for (const std::string& s : bad) {
        const std::string t = "{\"k\": \"" + s + "\"}";
        SCOPED_TRACE(::testing::PrintToString(t));
        EXPECT_FALSE(parsePlainJson(t));
        auto r = parseJsonText(t);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find("line 1, column "), std::string::npos) << r.error();
    }
    // A sequence cut by the end of the text, not by a quote.
    EXPECT_FALSE(parsePlainJson("{\"k\": \"\xe0\xa4"));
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
            ASSERT_EQ(contentFolder(BUSLINE_CONTENT_DIR)
                          ->read(std::string(sub) + "/" + e.path().filename().string(), text)
                          .error(),
                      "");
            SCOPED_TRACE(e.path().string());
            auto ours = JsonTree::parsePlain(text, kMaxJsonDepth);  // the fast reader takes every file
            ASSERT_TRUE(ours);
            const json dom = json::parse(text);
            EXPECT_TRUE(same(ours->root().toJson(), dom));
            if (dom.contains("objects")) {
                // Streamed, each object is given back once handed out: what was handed out, and
                // copies kept of it, must still be the file's objects.
                struct Collect : JsonStream {
                    std::vector<json> seen;
                    JsonTree kept;
                    std::vector<JsonView> copies;
                    int begun = 0;
                    void begin() override { ++begun; }
                    void element(JsonView o) override {
                        seen.push_back(o.toJson());
                        copies.push_back(kept.keepCopy(o));
                        // Messages quote values as nlohmann writes them.
                        EXPECT_EQ(o.dump(), seen.back().dump());
                    }
                } collect;
                auto streamed = JsonTree::parsePlain(text, kMaxJsonDepth, "objects", collect);
                ASSERT_TRUE(streamed);
                EXPECT_EQ(collect.begun, 1);
                const auto& seen = collect.seen;
                const auto& copies = collect.copies;
                ASSERT_EQ(seen.size(), dom["objects"].size());
                for (std::size_t i = 0; i < seen.size(); ++i) {
                    EXPECT_TRUE(same(seen[i], dom["objects"][i])) << "object " << i;
                    EXPECT_TRUE(same(copies[i].toJson(), dom["objects"][i])) << "copy of object " << i;
                }
            }
            ++files;
        }
    EXPECT_GT(files, 20);
}

}  // namespace

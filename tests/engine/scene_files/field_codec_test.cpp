// Field values through the reflection records: every storage shape a record can point at
// (member, class-wide static, array, narrow enum) reads and writes the same JSON.
#include "engine/scene_files/field_codec.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/core/behaviour.hpp"
#include "engine/scene_files/json_tree.hpp"

using namespace engine;

namespace {

// The enumerators count from 0, so the second and third are 1 and 2. The one-byte type means a
// read or write of int width would touch the bytes beside the member.
enum class Small : std::uint8_t { Off, Slow, Fast };
enum class Signed : std::int16_t { Low, High };

// Gives the codec one field of each kind to work on. The initial values matter: the first test
// expects to read them back before it writes anything.
struct Shapes : Behaviour {
    static constexpr std::string_view kTypeName = "TestFieldShapes";
    Small small = Small::Slow;
    Signed wide = Signed::High;
    std::vector<int> laps{1, 2};
    std::vector<Vec2> points;
    bool flag = false;
    float speed = 0;
    Vec3 offset{0, 0, 0};
    Color tint;
    std::string label;
    // One copy serves every Shapes object and outlives each test, so a write here is still seen by
    // the tests that run later in the same process.
    inline static int shared = 7;
    inline static std::vector<std::string> names{"a"};
    void Tick() { ++ticks; }
    void Add(int n) { ticks += n; }
    // Not registered as a field, so the operations test reads it through a cast.
    int ticks = 0;
    // Enum names are matched by position, so each list has to follow its enum's order: "Fast" is
    // third and stands for 2.
    static void Reflect(TypeBuilder<Shapes>& t) {
        t.field("small", &Shapes::small, {"Off", "Slow", "Fast"})
            .field("wide", &Shapes::wide, {"Low", "High"})
            .field("laps", &Shapes::laps)
            .field("points", &Shapes::points)
            .field("flag", &Shapes::flag)
            .field("speed", &Shapes::speed)
            .field("offset", &Shapes::offset)
            .field("tint", &Shapes::tint)
            .field("label", &Shapes::label)
            .staticField("shared", &Shapes::shared)
            .staticField("names", &Shapes::names)
            .op("Tick", &Shapes::Tick)
            .op("Add", &Shapes::Add);
    }
};

// Looks among the instance fields first, then the class-wide ones, so callers need not know which
// kind a name is. The name must be one registered in Reflect.
const FieldInfo& fieldOf(std::string_view n) {
    auto& t = typeOf<Shapes>();
    auto* f = t.field(n);
    if (!f) f = t.staticField(n);
    EXPECT_NE(f, nullptr) << n;
    return *f;
}

TEST(FieldCodec, ReadsAndWritesEveryStorageShape) {
    auto c = typeOf<Shapes>().create();
    struct Case {
        const char* field;
        json before, written, after;
    };
    // Enums read back as numbers however they were written: "Fast" goes in and 2 comes out, while
    // the wide enum is written as a plain 0. The two class-wide rows expect the initial values, so
    // this test must be the first to write them.
    const Case cases[] = {
        {"small", 1, "Fast", 2},
        {"wide", 1, 0, 0},
        {"laps", json::array({1, 2}), json::array({3}), json::array({3})},
        {"points", json::array(), json::array({json::array({1, 2})}), json::array({json::array({1.0, 2.0})})},
        {"flag", false, true, true},
        {"shared", 7, 9, 9},
        {"names", json::array({"a"}), json::array({"b", "c"}), json::array({"b", "c"})},
    };
    for (auto& k : cases) {
        auto& f = fieldOf(k.field);
        EXPECT_EQ(readField(f, c.get()), k.before) << k.field;
        // An empty string means the value was taken; otherwise the result is the reason for
        // refusing it.
        EXPECT_EQ(writeField(f, c.get(), k.written, nullptr), "") << k.field;
        EXPECT_EQ(readField(f, c.get()), k.after) << k.field;
    }
    // Looks at the members directly, since a read and a write that shared the same mistake would
    // still agree with each other.
    EXPECT_EQ(static_cast<Shapes&>(*c).small, Small::Fast);
    EXPECT_EQ(static_cast<Shapes&>(*c).wide, Signed::Low);
    EXPECT_EQ(Shapes::shared, 9);
    // A class-wide field needs no instance.
    EXPECT_EQ(readField(fieldOf("shared"), nullptr), 9);
}

TEST(FieldCodec, RefusedValuesLeaveTheFieldAsItWas) {
    auto c = typeOf<Shapes>().create();
    struct Case {
        const char* field;
        json bad;
        const char* reason;
    };
    // In [4, "x"] the first element is good and the second is not, so a codec that stored elements
    // as it went would leave the 4 behind. 4294967297 is 2^32 + 1: cut to 32 bits it would be 1, a
    // valid enumerator.
    const Case cases[] = {
        {"small", "Warp", "enum"},
        {"small", 3, "enum"},
        {"laps", json::array({4, "x"}), "[1]: expected an integer"},
        {"laps", 5, "expected an array"},
        {"flag", 1, "expected a boolean"},
        {"shared", 1e12, "expected an integer"},
        // Integers past an int's range are refused, not wrapped into it.
        {"shared", 18446744073709551615ull, "integer out of range: 18446744073709551615"},
        {"small", 4294967297ll, "enum"},
    };
    for (auto& k : cases) {
        auto& f = fieldOf(k.field);
        // Read afresh rather than written as a constant, because the class-wide field may hold
        // what an earlier test left.
        auto before = readField(f, c.get());
        EXPECT_NE(writeField(f, c.get(), k.bad, nullptr).find(k.reason), std::string::npos)
            << k.field << " " << k.bad;
        EXPECT_EQ(readField(f, c.get()), before) << k.field;
    }
}

// The scene loader hands the codec values as it read them (JsonView), the scenario runner and
// tools nlohmann's: either way a value is taken or refused alike, with the same words.
TEST(FieldCodec, ValuesAsTheLoaderReadsThemActAsTheDomDoes) {
    // Each text is tried on each field below, so most pairs are mismatches and the refusals get
    // compared too. 4294967296 would wrap to 0 in 32 bits, and -2147483649 is one below the
    // smallest int.
    const char* values[] = {"5",
                            "-1",
                            "0",
                            "1.5",
                            "1e300",
                            "18446744073709551615",
                            "4294967296",
                            "-2147483649",
                            "\"Fast\"",
                            "\"caf\u00e9\\n\\u0001\"",
                            "true",
                            "null",
                            "[]",
                            "[1, 2]",
                            "[1, 2, 3]",
                            "[0.5, 1, 1, 0.25]",
                            "[1, \"x\", 3]",
                            "{\"b\": [1, {}], \"a\": 1}",
                            "[1e-7, 2.5e10, 3]"};
    for (const char* field :
         {"small", "wide", "laps", "points", "flag", "speed", "offset", "tint", "label", "shared"}) {
        auto& f = fieldOf(field);
        for (const char* text : values) {
            // Two new objects for each text, so both writes start from the same initial members.
            auto dom = typeOf<Shapes>().create(), tree = typeOf<Shapes>().create();
            auto parsed = JsonTree::parsePlain(text, 8);
            ASSERT_TRUE(parsed) << text;
            const int sharedBefore = Shapes::shared;
            const std::string fromDom = writeField(f, dom.get(), json::parse(text), nullptr);
            const json afterDom = readField(f, dom.get());
            // Both objects share this field, so without putting it back the second read could show
            // the first write's value and hide a write that did nothing.
            Shapes::shared = sharedBefore;
            EXPECT_EQ(writeField(f, tree.get(), parsed->root(), nullptr), fromDom) << field << " = " << text;
            EXPECT_EQ(readField(f, tree.get()), afterDom) << field << " = " << text;
        }
    }
}

TEST(FieldCodec, OperationsCallTheMemberFunction) {
    auto c = typeOf<Shapes>().create();
    OpArg three;
    three.kind = OpArg::Kind::Int;
    three.i = 3;
    // Tick adds 1 and Add adds 3, which makes the 4 expected below.
    typeOf<Shapes>().op("Tick")->call(*c, {});
    typeOf<Shapes>().op("Add")->call(*c, three);
    EXPECT_EQ(static_cast<Shapes&>(*c).ticks, 4);
    // Reflect names no argument kind for Add, so it has to come from the member function's
    // signature.
    EXPECT_EQ(typeOf<Shapes>().op("Add")->arg, OpArg::Kind::Int);
}

}  // namespace

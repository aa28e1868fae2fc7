// Field values through the reflection records: every storage shape a record can point at
// (member, class-wide static, array, narrow enum) reads and writes the same JSON.
#include "engine/scene_files/field_codec.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/core/behaviour.hpp"

using namespace engine;

namespace {

// Registers a behaviour whose fields cover enums of two widths, lists, a bool and class-wide
// statics, then drives them by name through readField and writeField. fieldOf turns a name into
// its record, the case tables supply the JSON, and the field is read again after each write to see
// what was kept. The statics belong to no instance, so a value written to one outlives the test
// that wrote it; the refusal test therefore compares with a value read just beforehand, not with a
// default.
enum class Small : std::uint8_t { Off, Slow, Fast };
enum class Signed : std::int16_t { Low, High };

struct Shapes : Behaviour {
    static constexpr std::string_view kTypeName = "TestFieldShapes";
    Small small = Small::Slow;
    Signed wide = Signed::High;
    std::vector<int> laps{1, 2};
    std::vector<Vec2> points;
    bool flag = false;
    inline static int shared = 7;
    inline static std::vector<std::string> names{"a"};
    void Tick() { ++ticks; }
    void Add(int n) { ticks += n; }
    int ticks = 0;
    static void Reflect(TypeBuilder<Shapes>& t) {
        // Labels are listed in the enumerators' numeric order, because position is what ties them
        // together: "Fast" is at index 2 and Small::Fast is 2.
        t.field("small", &Shapes::small, {"Off", "Slow", "Fast"})
            .field("wide", &Shapes::wide, {"Low", "High"})
            .field("laps", &Shapes::laps)
            .field("points", &Shapes::points)
            .field("flag", &Shapes::flag)
            .staticField("shared", &Shapes::shared)
            .staticField("names", &Shapes::names)
            .op("Tick", &Shapes::Tick)
            .op("Add", &Shapes::Add);
    }
};

// Instance fields are tried first, then class-wide ones, as the two are looked up separately.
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
    // An enum may be written by label or by number but reads back as the number: "Fast" gives 2,
    // and 0 stays 0.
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
        EXPECT_EQ(writeField(f, c.get(), k.written, nullptr), "") << k.field;
        EXPECT_EQ(readField(f, c.get()), k.after) << k.field;
    }
    // Typed reads show that the value landed in the member itself, which reading back through the
    // same record could not prove.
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
    // 3 is one past the last label index, 2. The list [4, "x"] goes wrong only at its second
    // element, so the read afterwards proves the good 4 was not stored either.
    const Case cases[] = {
        {"small", "Warp", "enum"},
        {"small", 3, "enum"},
        {"laps", json::array({4, "x"}), "[1]: expected an integer"},
        {"laps", 5, "expected an array"},
        {"flag", 1, "expected a boolean"},
        {"shared", 1e12, "expected an integer"},
    };
    for (auto& k : cases) {
        auto& f = fieldOf(k.field);
        auto before = readField(f, c.get());
        EXPECT_NE(writeField(f, c.get(), k.bad, nullptr).find(k.reason), std::string::npos)
            << k.field << " " << k.bad;
        EXPECT_EQ(readField(f, c.get()), before) << k.field;
    }
}

TEST(FieldCodec, OperationsCallTheMemberFunction) {
    auto c = typeOf<Shapes>().create();
    OpArg three;
    three.kind = OpArg::Kind::Int;
    three.i = 3;
    typeOf<Shapes>().op("Tick")->call(*c, {});
    typeOf<Shapes>().op("Add")->call(*c, three);
    // Tick adds 1 and Add adds 3 to a count that starts at 0, giving 4.
    EXPECT_EQ(static_cast<Shapes&>(*c).ticks, 4);
    EXPECT_EQ(typeOf<Shapes>().op("Add")->arg, OpArg::Kind::Int);
}

}  // namespace

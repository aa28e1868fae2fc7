// Class-wide values registered beside a class: read and written by name without a live instance.
#include <gtest/gtest.h>

#include "engine/core/behaviour.hpp"
#include "engine/scene_files/field_codec.hpp"

using namespace engine;

namespace {

// Holder registers one instance field and four class-wide values, so the tests can show that the
// two kinds are looked up apart. The tests reach the class-wide ones by name through typeOf, with
// a null instance. As statics they outlive a test: whatever one test writes is still there for the
// next.
struct Holder : Behaviour {
    static constexpr std::string_view kTypeName = "TestStaticHolder";
    static inline bool started = false;
    static inline int counter = 0;
    static inline Ref<GameObject> last;
    static inline std::vector<float> speeds;
    int own = 0;
    static void Reflect(TypeBuilder<Holder>& t) {
        t.field("own", &Holder::own)
            .staticField("started", &Holder::started)
            .staticField("counter", &Holder::counter)
            .staticField("last", &Holder::last)
            .staticField("speeds", &Holder::speeds);
    }
};

}  // namespace

TEST(ReflectStatic, ClassWideValuesReadAndWriteThroughTheRegistry) {
    auto& t = typeOf<Holder>();
    ASSERT_EQ(Registry::get().find("TestStaticHolder"), &t);
    EXPECT_EQ(t.field("started"), nullptr) << "class-wide values are not instance fields";
    EXPECT_EQ(t.staticField("own"), nullptr);

    auto* started = t.staticField("started");
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started->kind, FieldKind::Bool);
    // The first null stands where an instance would go; a class-wide value needs none. An empty
    // string back means the write succeeded.
    EXPECT_EQ(writeField(*started, nullptr, true, nullptr), "");
    EXPECT_TRUE(Holder::started);
    EXPECT_EQ(readField(*started, nullptr), json(true));

    auto* counter = t.staticField("counter");
    EXPECT_NE(writeField(*counter, nullptr, "seven", nullptr), "") << "a value of the wrong kind is refused";
    EXPECT_EQ(Holder::counter, 0) << "and changes nothing";

    auto* speeds = t.staticField("speeds");
    EXPECT_TRUE(speeds->array);
    // The JSON integer 2 is accepted beside 1.5 and lands as 2.f.
    EXPECT_EQ(writeField(*speeds, nullptr, json::array({1.5, 2}), nullptr), "");
    EXPECT_EQ(Holder::speeds, (std::vector<float>{1.5f, 2.f}));
    // The first element would convert and the second does not. The size checked next would be 1
    // had the list been replaced up to the bad element.
    EXPECT_NE(writeField(*speeds, nullptr, json::array({1, "x"}), nullptr), "");
    EXPECT_EQ(Holder::speeds.size(), 2u);
}

TEST(ReflectStatic, ReferenceValueNamesItsObjectAndEmptiesWithIt) {
    World w;
    auto* g = w.createObject("Car7");
    auto* last = typeOf<Holder>().staticField("last");
    ASSERT_TRUE(last->isReference());
    // Holds because no test has set the handle before this point, and the last lines leave it
    // empty again.
    EXPECT_EQ(readField(*last, nullptr), json(nullptr));
    Holder::last = g->ref();
    EXPECT_EQ(readField(*last, nullptr), json(g->path()));
    EXPECT_EQ(last->object(nullptr, 0), g);
    EXPECT_NE(writeField(*last, nullptr, g->path(), nullptr), "")
        << "references resolve only while a scene loads";
    w.destroy(g);
    // The destroyed object goes at the end of a frame, so one has to run before the handle reads
    // as empty.
    w.frame(1.f / 60);
    EXPECT_EQ(last->object(nullptr, 0), nullptr);
    EXPECT_EQ(readField(*last, nullptr), json(nullptr));
}

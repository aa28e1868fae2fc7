// Scene files: wiring by path, prefabs and overrides, and bad input failing with file, path, reason.
#include "engine/scene_files/scene_loader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/audio/audio_source.hpp"
#include "engine/register_engine.hpp"
#include "engine/ui/ui_components.hpp"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// A component with a field of each kind the scenes below write: references to an object and to a
// component, a list of references, numbers, text, a colour and a vector. Files address it by its
// registered names, as in "TestWired.count" or "TestWired.Bump". The Loader fixture registers it
// once, writes scene text to disk and loads it, and the tests then read these members to see what
// arrived.
struct Wired : Behaviour {
    static constexpr std::string_view kTypeName = "TestWired";
    Ref<GameObject> target;
    // A reference to a component, though the file still gives an object's path; the Image on that
    // object is what gets stored.
    Ref<Image> bar;
    std::vector<Ref<GameObject>> list;
    int count = 0;
    float speed = 0;
    std::string label;
    Color tint;
    Vec3 offset{0, 0, 0};
    // Bump takes no argument and Add takes one, the two forms a button binding can have here. Both
    // change count, so a click can be checked by its sum.
    void Bump() { ++count; }
    void Add(int n) { count += n; }
    // The validator returns an empty string for a good component. Any other text fails the load,
    // with the object's path and the class name put in front of it.
    static void Reflect(TypeBuilder<Wired>& t) {
        t.field("target", &Wired::target)
            .field("bar", &Wired::bar)
            .field("list", &Wired::list)
            .field("count", &Wired::count)
            .field("speed", &Wired::speed)
            .field("label", &Wired::label)
            .field("tint", &Wired::tint)
            .field("offset", &Wired::offset)
            .op("Bump", &Wired::Bump)
            .op("Add", &Wired::Add)
            .validate(
                [](const Wired& w) { return w.speed < 0 ? std::string("speed must not be negative") : ""; });
    }
};

struct Loader : ::testing::Test {
    fs::path dir;
    World w;
    std::unique_ptr<SceneLoader> loader;
    static void SetUpTestSuite() {
        registerEngineTypes();
        // Called for its effect alone: the registry has to know TestWired before a file names it.
        typeOf<Wired>();
    }
    void SetUp() override {
        dir = fs::temp_directory_path() / ("busline-scenes-" + std::to_string(::getpid()));
        fs::create_directories(dir / "scenes");
        fs::create_directories(dir / "prefabs");
        std::ofstream(dir / "scenes/build.json") << R"({"scenes": ["S"]})";
        // Wire's "./Fill" starts from the prefab's own root, so each instance of the bar points at
        // its own Fill, whatever the instance is called or wherever it sits.
        std::ofstream(dir / "prefabs/bar.json") << R"({"name": "Bar", "children": [
            {"name": "Fill", "components": [{"type": "Image", "fields": {"fillAmount": 0.25}}]},
            {"name": "Label", "components": [{"type": "Text", "fields": {"text": "0%"}}]},
            {"name": "Wire", "components": [{"type": "TestWired", "fields": {"bar": "./Fill"}}]}]})";
        loader = std::make_unique<SceneLoader>(dir.string());
        ASSERT_EQ(loader->loadBuildOrder().error(), "");
        w.setSceneProvider(loader.get());
    }
    void TearDown() override { fs::remove_all(dir); }
    // Each call overwrites S.json and loads it into the same world. The temporary stream is closed
    // before the load begins.
    std::string load(const std::string& text) {
        std::ofstream(dir / "scenes/S.json") << text;
        return w.loadSceneNow("S");
    }
};

TEST_F(Loader, WiresReferencesBindingsAndPrefabOverrides) {
    // Holder comes first and names objects that are only made further down, so its references
    // cannot be resolved at the moment its fields are read. Override keys are paths inside the
    // prefab, and the fields under them are written as class and field, such as "Text.text".
    auto err = load(R"({"objects": [
      {"name": "Holder", "components": [{"type": "TestWired", "fields": {
         "target": "Canvas/Panel", "bar": "Canvas/Loading/Fill", "list": ["Canvas", "Canvas/Panel"],
         "count": 3, "speed": 1.5, "label": "hi", "tint": [1, 0, 0], "offset": [1, 2, 3]}}]},
      {"name": "Canvas", "children": [
        {"name": "Panel", "active": false, "position": [1, 2, 3], "rotation": [0, 90, 0]},
        {"prefab": "bar", "name": "Loading", "overrides": {"Label": {"fields": {"Text.text": "50%"}},
          "Wire": {"fields": {"TestWired.target": "./Label", "TestWired.count": 7}}}},
        {"name": "Go", "components": [{"type": "Button", "fields": {"onClick": [
          {"target": "Holder", "op": "TestWired.Bump"}, {"target": "Holder", "op": "TestWired.Add", "arg": 10}]}}]}
      ]}]})");
    ASSERT_EQ(err, "");
    auto* h = w.find("Holder")->getComponent<Wired>();
    EXPECT_EQ(h->target->path(), "Canvas/Panel");
    EXPECT_FALSE(h->target->activeSelf());
    // 0.25 is the prefab's own value, kept because no override touches Fill.
    EXPECT_FLOAT_EQ(h->bar->fillAmount(), 0.25f);
    ASSERT_EQ(h->list.size(), 2u);
    // Three numbers are enough for a colour; alpha is then 1.
    EXPECT_EQ(h->tint, (Color{1, 0, 0, 1}));
    EXPECT_NEAR(h->target->transform().localEulerAngles().y, 90, 1e-3);
    EXPECT_EQ(w.find("Canvas/Loading/Label")->getComponent<Text>()->text, "50%");
    // "./Fill" inside the prefab resolves against the instance.
    auto* inner = w.find("Canvas/Loading/Wire")->getComponent<Wired>();
    // Compared by address, so an Image with equal values on some other object would not pass.
    EXPECT_EQ(inner->bar.get(), w.find("Canvas/Loading/Fill")->getComponent<Image>());
    // A "./" path given in an override also starts from the instance's root, not from the object
    // being overridden or from the scene.
    EXPECT_EQ(inner->target.get(), w.find("Canvas/Loading/Label"));
    EXPECT_EQ(inner->count, 7);
    // Go is a child of Canvas, and its bare name is enough for find to reach it.
    w.find("Go")->getComponent<Button>()->click();
    // 3 from the file, 1 from Bump and 10 from Add make 14, so both bindings ran and the argument
    // arrived.
    EXPECT_EQ(h->count, 3 + 1 + 10);
    // Destroying a referenced object empties the handle at the end of the frame.
    w.destroy(h->target.get());
    w.frame(0.01f);
    EXPECT_FALSE(bool(h->target));
}

TEST_F(Loader, BadFilesFailWithFileObjectPathAndReason) {
    struct Case {
        // Each case pairs a whole scene file with a piece of the message it must produce. Where an
        // object is at fault, that piece often includes its path, as in "A/B" for a child.
        const char* text;
        const char* mustSay;
    } cases[] = {
        {R"({"objects": [ {"name": "A",, ]})", "malformed JSON"},
        // Objects are made while the file is read: a bad object before bad text still reports the text.
        {R"({"objects": [{"name": "A", "activ": true}, {"name": "B",, }]})", "malformed JSON"},
        {R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Nope"}]}]}]})",
         "\"A/B\": unknown component type \"Nope\""},
        {R"({"objects": [{"name": "A", "components": [{"type": "Text", "fields": {"colour": [1,1,1]}}]}]})",
         "\"A\": Text has no field \"colour\""},
        {R"({"objects": [{"name": "A", "components": [{"type": "Text", "fields": {"fontSize": "big"}}]}]})",
         "\"A\": Text.fontSize: expected an integer"},
        {R"({"objects": [{"name": "A", "components": [{"type": "TestWired", "fields": {"target": "Missing/X"}}]}]})",
         "reference \"Missing/X\" does not resolve"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Button", "fields": {"onClick": [{"target": "A", "op": "TestWired.Fly"}]}}]}]})",
         "class TestWired has no operation \"Fly\""},
        {R"({"objects": [{"name": "A", "components": [{"type": "TestWired", "fields": {"speed": -1}}]}]})",
         "\"A\": TestWired: speed must not be negative"},
        {R"({"objects": [{"name": "A", "activ": true}]})", "unknown member \"activ\""},
        {R"({"objects": [{"prefab": "../etc/passwd"}]})", "bad prefab name"},
        {R"({"objects": [{"prefab": "absent"}]})", "prefabs/absent.json"},
    };
    // All cases share one world and one loader, so each also runs after the failed loads before
    // it.
    for (auto& c : cases) {
        auto err = load(c.text);
        EXPECT_NE(err.find(c.mustSay), std::string::npos) << "want: " << c.mustSay << "\ngot: " << err;
        // The scene file is named even when the trouble lies with a prefab, as in the "absent"
        // case.
        EXPECT_NE(err.find("S.json"), std::string::npos) << err;
    }
}

// The list read whole when the fast reader declines the file or names "objects" twice (the last
// one counts, as in any JSON object), with the same objects as otherwise.
TEST_F(Loader, ObjectsOfAFileLeftToTheFullReaderOrListedTwice) {
    ASSERT_EQ(load(R"({"objects": [{"name": "Caf\u00e9", "children": [{"name": "Inside"}]}]})"), "");
    // The escape in the file becomes the two UTF-8 bytes of é, so a path written with those bytes
    // finds the object.
    EXPECT_NE(w.find("Caf\xc3\xa9/Inside"), nullptr);
    ASSERT_EQ(load(R"({"objects": [{"name": "First"}], "objects": [{"name": "Second"}]})"), "");
    // Objects read from the first list must not stay once a second list takes its place.
    EXPECT_EQ(w.find("First"), nullptr);
    EXPECT_NE(w.find("Second"), nullptr);
    // The last "objects" counts even when it is no list: 5 is refused, and the good list before it
    // does not rescue the file.
    EXPECT_NE(load(R"({"objects": [{"name": "First"}], "objects": 5})").find("expected {\"objects\": [...]}"),
              std::string::npos);
    // An integer past 64 bits is left to the full reader; the objects read before it are made
    // again from its tree, once, references included.
    ASSERT_EQ(
        load(R"({"objects": [{"name": "A", "components": [{"type": "TestWired", "fields": {"target": "B"}}]},
        {"name": "B", "comment": 123456789012345678901234567890}]})"),
        "");
    // Objects left over from the first attempt would make this more than 2.
    ASSERT_EQ(w.activeScene().roots.size(), 2u);
    // The reference has to point at the B that is in the scene now, not at one made by the attempt
    // that was given up.
    EXPECT_EQ(w.find("A")->getComponent<Wired>()->target.get(), w.find("B"));
}

// References are written as soon as what they name is made, yet land where they would if every
// object existed first: the first root of a name that has the path, a field's last value, a
// root under the name an override gave it.
TEST_F(Loader, ReferencesLandAsIfEveryObjectExistedFirst) {
    // Far is a real object, the last in the scene, so the prefab's own value would resolve if the
    // override failed to replace it.
    std::ofstream(dir / "prefabs/pointer.json")
        << R"({"name": "Pointer", "components": [{"type": "TestWired", "fields": {"target": "Far"}}]})";
    // The roots, counted from 0, are Before, Twin, Near, Pointer, Twin with X, After, Renamed, New
    // (written as Old) and Far. Before points ahead to a path that the nearer Twin lacks, and
    // After points back when both twins exist.
    ASSERT_EQ(load(R"({"objects": [
      {"name": "Before", "components": [{"type": "TestWired", "fields": {"target": "Twin/X"}}]},
      {"name": "Twin"},
      {"name": "Near"},
      {"prefab": "pointer", "overrides": {".": {"fields": {"TestWired.target": "Near"}}}},
      {"name": "Twin", "children": [{"name": "X"}]},
      {"name": "After", "components": [{"type": "TestWired", "fields": {"target": "Twin", "list": ["Twin/X"]}}]},
      {"name": "Renamed", "components": [{"type": "TestWired", "fields": {"target": "New/C"}}]},
      {"name": "Old", "overrides": {".": {"name": "New"}}, "children": [{"name": "C"}]},
      {"name": "Far"}]})"),
              "");
    const auto& roots = w.activeScene().roots;
    ASSERT_EQ(roots.size(), 9u);
    // Taken by position, since a lookup by name could not tell the two twins apart.
    GameObject* secondTwin = roots[4].get();
    auto target = [&](const char* holder) { return w.find(holder)->getComponent<Wired>()->target.get(); };
    EXPECT_EQ(target("Before"), secondTwin->find("X")) << "the first twin has no X";
    EXPECT_EQ(target("After"), roots[1].get()) << "the first twin of the name";
    // The same holder gets the first twin for "Twin" and the second for "Twin/X": the whole path
    // decides, not its first name alone.
    EXPECT_EQ(w.find("After")->getComponent<Wired>()->list.at(0).get(), secondTwin->find("X"));
    EXPECT_EQ(target("Pointer"), w.find("Near")) << "the override, not the prefab's own value";
    // The root is written as "Old", so "New/C" resolves only once the override's name has been
    // applied. The "." key stands for the object itself and works on a plain object as on a
    // prefab.
    EXPECT_EQ(target("Renamed"), w.find("New/C"));
}

// A prefab that fails to wire leaves nothing behind under the live parent it was made for.
TEST_F(Loader, FailedInstantiationUnderAParentLeavesNoChild) {
    // The bad reference sits on a child, so the whole Broken tree has to be taken away, not just
    // the object that failed.
    std::ofstream(dir / "prefabs/broken.json") << R"({"name": "Broken", "children": [
        {"name": "C", "components": [{"type": "TestWired", "fields": {"target": "Nowhere"}}]}]})";
    ASSERT_EQ(load(R"({"objects": [{"name": "Holder"}]})"), "");
    GameObject* holder = w.find("Holder");
    EXPECT_EQ(w.instantiate("broken", holder), nullptr);
    EXPECT_TRUE(holder->children().empty());
    // The same parent still accepts a good prefab after the failure, and the count of 1 below
    // shows that only this one is attached.
    ASSERT_NE(w.instantiate("bar", holder), nullptr);
    EXPECT_EQ(holder->children().size(), 1u);
}

TEST_F(Loader, UnknownSceneAndSceneOutsideTheBuild) {
    // The build list holds only S, and the message has to give that as the reason.
    EXPECT_NE(w.loadSceneNow("Elsewhere").find("not in the build"), std::string::npos);
}

}  // namespace

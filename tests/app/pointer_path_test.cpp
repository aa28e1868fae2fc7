// Fingers on the screen as the player has them: pointer events go through the UI layout to
// buttons, hold buttons and the joystick, several fingers at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/desktop.hpp"
#include "engine/navigation/virtual_joystick.hpp"
#include "engine/platform/pref_store.hpp"
#include "engine/register_engine.hpp"
#include "engine/render/world_render.hpp"
#include "engine/scene_files/scene_loader.hpp"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Counts what the UI calls. The scene text reaches these methods by name, as in TestThumbs.Click,
// so kTypeName and the op names in Reflect must match the strings in kScene.
struct Thumbs : Behaviour {
    static constexpr std::string_view kTypeName = "TestThumbs";
    int clicks = 0, downs = 0, ups = 0;
    void Click() { ++clicks; }
    void Down() { ++downs; }
    void Up() { ++ups; }
    static void Reflect(TypeBuilder<Thumbs>& t) {
        t.field("clicks", &Thumbs::clicks)
            .op("Click", &Thumbs::Click)
            .op("Down", &Thumbs::Down)
            .op("Up", &Thumbs::Up);
    }
};

// On the 1280x720 canvas, Go sits around the centre (640, 360). Anchors of 1 mean the right and
// bottom edges, so Pedal's offset of -100, -100 puts it at (1180, 620), and Stick lands at (150,
// 570). The tests press at these coordinates, so a layout change here must be carried over to
// them.
constexpr const char* kScene = R"({"objects": [
  {"name": "Probe", "components": [{"type": "TestThumbs"}]},
  {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "RectTransform",
     "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}}], "children": [
    {"name": "Go", "components": [
      {"type": "RectTransform", "fields": {"anchoredPosition": [0, 0], "sizeDelta": [200, 100]}},
      {"type": "Image"},
      {"type": "Button", "fields": {"onClick": [{"target": "Probe", "op": "TestThumbs.Click"}]}}],
     "children": [{"name": "Label", "components": [{"type": "RectTransform"}, {"type": "Text", "fields": {"text": "Go"}}]}]},
    {"name": "Pedal", "components": [
      {"type": "RectTransform", "fields": {"anchorMin": [1, 1], "anchorMax": [1, 1], "anchoredPosition": [-100, -100],
                                           "sizeDelta": [150, 150]}},
      {"type": "Image"},
      {"type": "Button", "fields": {"onDown": [{"target": "Probe", "op": "TestThumbs.Down"}],
                                    "onUp": [{"target": "Probe", "op": "TestThumbs.Up"}]}}]},
    {"name": "Stick", "components": [
      {"type": "RectTransform", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "anchoredPosition": [150, -150],
                                           "sizeDelta": [240, 240]}},
      {"type": "VirtualJoystick", "fields": {"radius": 80}}]}
  ]}]})";

// The world gets plain pointers to the loader and the prefs, which the fixture owns. The process
// id in the path keeps test processes running side by side out of each other's files.
struct PointerPath : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("busline-pointer-" + std::to_string(::getpid()));
    World w;
    std::unique_ptr<PrefStore> prefs = PrefStore::openInMemory();
    std::unique_ptr<SceneLoader> loader;
    Thumbs* probe = nullptr;
    void SetUp() override {
        registerEngineTypes();
        // Called for its effect, with the result dropped: the scene names this test-only type, so
        // it must be known before the scene loads.
        typeOf<Thumbs>();
        fs::create_directories(dir / "scenes");
        std::ofstream(dir / "scenes/build.json") << R"({"scenes": ["P"]})";
        std::ofstream(dir / "scenes/P.json") << kScene;
        loader = std::make_unique<SceneLoader>(dir.string());
        ASSERT_EQ(loader->loadBuildOrder().error(), "");
        // The provider, prefs and UI are all in place before the scene is loaded through them.
        w.setSceneProvider(loader.get());
        w.services.prefs = prefs.get();
        auto ui = app::installHeadlessUi(w);
        ASSERT_TRUE(ui) << ui.error();
        ASSERT_EQ(w.loadSceneNow("P"), "");
        probe = w.find("Probe")->getComponent<Thumbs>();
        w.frame(1.f / 60);  // lays the UI out
    }
    void TearDown() override { fs::remove_all(dir); }
    // Each event gets a frame of its own, so a press and its release are handled in separate
    // frames.
    void finger(PointerEvent::Phase ph, int id, Vec2 at) {
        w.input().queuePointer({ph, id, at});
        w.frame(1.f / 60);
    }
};

TEST_F(PointerPath, ClickRunsOnceOnlyWhenReleasedOverTheButton) {
    using P = PointerEvent::Phase;
    finger(P::Down, 0, {640, 360});
    EXPECT_EQ(probe->clicks, 0);
    // Ten units from the press but still on the button: the release need not hit the same point.
    finger(P::Up, 0, {650, 370});
    EXPECT_EQ(probe->clicks, 1);
    finger(P::Down, 0, {700, 380});  // a press on the label reaches its button
    finger(P::Drag, 0, {900, 600});
    finger(P::Up, 0, {900, 600});  // slid off before letting go
    EXPECT_EQ(probe->clicks, 1);
    finger(P::Down, 0, {40, 40});  // empty canvas
    // Released over the button but pressed elsewhere, so it is no click: both ends must be on it.
    finger(P::Up, 0, {640, 360});
    EXPECT_EQ(probe->clicks, 1);
}

TEST_F(PointerPath, HoldButtonAndJoystickWithTwoFingersAtOnce) {
    using P = PointerEvent::Phase;
    auto* stick = w.find("Stick")->getComponent<VirtualJoystick>();
    Vec2 pedal = {1280 - 100, 720 - 100}, stickAt = {150, 720 - 150};
    finger(P::Down, 1, pedal);
    EXPECT_EQ(probe->downs, 1);
    EXPECT_TRUE(w.find("Pedal")->getComponent<Button>()->pressed());
    // The stick is pressed at its centre, so the drags measure straight from there. With a radius
    // of 80, moving 80 right gives 1, and moving 40 up gives 0.5 with the sign turned, since
    // canvas y grows downwards.
    finger(P::Down, 2, stickAt);
    finger(P::Drag, 2, stickAt + Vec2(80, 0));
    EXPECT_NEAR(stick->GetAxis("Horizontal"), 1.f, 1e-3);
    EXPECT_NEAR(stick->GetAxis("Vertical"), 0.f, 1e-3);
    finger(P::Drag, 2, stickAt + Vec2(0, -40));  // up the screen is positive
    EXPECT_NEAR(stick->GetAxis("Vertical"), 0.5f, 1e-3);
    // The stick also writes its value to the prefs, here the fixture's in-memory store.
    EXPECT_NEAR(prefs->getFloat("JoyStickValY"), 0.5f, 1e-3);
    EXPECT_EQ(probe->ups, 0);  // the pedal is still held by the other thumb
    // The pedal is let go while finger 2 still holds the stick, so the release must be matched by
    // finger id.
    finger(P::Up, 1, pedal);
    EXPECT_EQ(probe->ups, 1);
    // Go alone is wired to Click, so zero shows that neither finger's gesture reached it.
    EXPECT_EQ(probe->clicks, 0);
    finger(P::Up, 2, stickAt);
    EXPECT_NEAR(stick->GetAxis("Horizontal"), 0.f, 1e-3);
}

}  // namespace

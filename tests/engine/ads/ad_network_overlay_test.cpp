// The direct network's ads as a player sees them: banner strips where the network's positions
// say, and full-screen ads whose close control really ends them.
#include "engine/ads/ad_network_overlay.hpp"

#include <gtest/gtest.h>

#include "engine/ads/ad_network.hpp"
#include "engine/render/ui_layout.hpp"

using namespace engine;

namespace {

// Shows the direct network's test ads in a world without a window and inspects the laid-out UI and
// hit tests. Screen ties an AdNetwork to a World through the world's services and advances both
// together, because ads load and play on the network's tick while the world's frame runs the
// scene. Tests create an ad, load it, run past loadSeconds, and then look for its objects by name
// or tap at a point.
struct Screen {
    World world;
    AdNetwork net{world};
    render::Canvas canvas;
    explicit Screen(glm::ivec2 pixels = {1280, 720}) {
        world.services.adNetwork = &net;
        canvas.pixels = pixels;
    }
    // Members are destroyed in reverse order, so the network goes before the world. Clearing the
    // pointer first keeps the world from holding a dead network while it shuts down.
    ~Screen() { world.services.adNetwork = nullptr; }
    /// One frame as the app runs it: the network's tick, then the world's.
    void frame(float dt = 1.f / 60) {
        net.tick(dt);
        world.frame(dt);
    }
    void run(float seconds) {
        // The step matches frame's default dt, so run(0.5f) is about 30 frames.
        for (float t = 0; t < seconds; t += 1.f / 60) frame();
    }
    /// Laid-out rects of the banner strips on screen, by object name.
    std::vector<std::pair<std::string, render::Rect>> strips() {
        std::vector<std::pair<std::string, render::Rect>> out;
        // The layout is computed anew on each call, so the result reflects the world as it is now.
        // Matching the name's prefix picks the strips and leaves out their children, such as Text.
        for (const auto& e : render::layoutUi(world, canvas))
            if (e.object->name.rfind("TestBanner", 0) == 0) out.emplace_back(e.object->name, e.rect);
        return out;
    }
    // Searches the laid-out elements instead of the whole world, so a result means the object
    // takes part in the layout. Gives null when no element has that name.
    GameObject* textUnder(const std::string& name) {
        for (const auto& e : render::layoutUi(world, canvas))
            if (e.object->name == name) return e.object;
        return nullptr;
    }
};

TEST(AdNetworkOverlay, BannersSitAtTheNetworksPositions) {
    // 320 x 50 dp is 640 x 100 canvas units; the 16:9 canvas is 1280 x 720, the 21:9 one 1680 wide.
    struct Case {
        AdNetwork::Position pos;
        glm::ivec2 pixels;
        const char* name;
        // At 1280 wide, a centred strip starts at (1280 - 640) / 2 = 320, and a bottom one at 720
        // - 100 = 620. At 2520 x 1080 the canvas is 1680 wide, so centred is 520 and right-aligned
        // 1040. One row passes the position as the number 4 and expects bottom left.
        render::Rect want;
    } cases[] = {
        {AdNetwork::Position::Top, {1280, 720}, "TestBannerTop", {320, 0, 640, 100}},
        {AdNetwork::Position::Bottom, {1280, 720}, "TestBannerBottom", {320, 620, 640, 100}},
        {AdNetwork::Position::TopLeft, {1280, 720}, "TestBannerTopLeft", {0, 0, 640, 100}},
        {AdNetwork::Position::TopRight, {1280, 720}, "TestBannerTopRight", {640, 0, 640, 100}},
        {AdNetwork::Position(4), {1280, 720}, "TestBannerBottomLeft", {0, 620, 640, 100}},
        {AdNetwork::Position::BottomRight, {1280, 720}, "TestBannerBottomRight", {640, 620, 640, 100}},
        {AdNetwork::Position::BottomRight, {2520, 1080}, "TestBannerBottomRight", {1040, 620, 640, 100}},
        {AdNetwork::Position::Top, {2520, 1080}, "TestBannerTop", {520, 0, 640, 100}},
    };
    for (const auto& c : cases) {
        Screen s(c.pixels);
        auto banner = s.net.createBanner("ca-app-pub-0000000000000000/0000000000", AdNetwork::kBanner, c.pos);
        banner->loadAd();
        // Called while the banner is still loading. The strip has to appear later without a second
        // show, so the request must be remembered until the banner fills.
        banner->show();
        s.frame();
        EXPECT_TRUE(s.strips().empty()) << c.name << ": nothing before the banner fills";
        // The extra 0.1 s is about six frames, enough that rounding in the summed steps cannot
        // leave the load unfinished.
        s.run(s.net.loadSeconds + 0.1f);
        auto on = s.strips();
        ASSERT_EQ(on.size(), 1u) << c.name;
        EXPECT_EQ(on[0].first, c.name);
        EXPECT_EQ(on[0].second, c.want) << c.name << ": " << on[0].second.x << "," << on[0].second.y;
        auto* text = s.world.find("AdNetworkOverlay")->find(c.name)->find("Text");
        ASSERT_TRUE(text);
        EXPECT_EQ(text->getComponent<Text>()->text, "Test banner (direct)");
        banner->hide();
        s.frame();
        EXPECT_TRUE(s.strips().empty()) << c.name << ": a hidden banner leaves the screen";
    }
}

TEST(AdNetworkOverlay, TheCloseControlEndsTheOpenAd) {
    // The first pass shows an interstitial and the second a rewarded video. Both ads feed the same
    // closed counter, so a count of 1 also shows that the ad not on screen raised no event.
    for (bool video : {false, true}) {
        Screen s;
        int closed = 0, rewarded = 0;
        auto inter = s.net.createInterstitial("ca-app-pub-0000000000000000/0000000001");
        auto rv = s.net.rewardBasedVideo();
        inter->OnAdClosed.add([&] { ++closed; });
        rv->OnAdClosed.add([&] { ++closed; });
        rv->OnAdRewarded.add([&](double, const std::string&) { ++rewarded; });
        if (video)
            rv->loadAd("ca-app-pub-0000000000000000/0000000002");
        else
            inter->loadAd();
        s.run(s.net.loadSeconds + 0.1f);
        if (video)
            rv->show();
        else
            inter->show();
        s.run(0.5f);
        // Everything below looks up objects of the open ad, so the test stops here if none is
        // showing.
        ASSERT_NE(s.net.showing(), AdNetwork::Showing::None);
        auto* title = s.textUnder("Title");
        ASSERT_TRUE(title) << "the full-screen ad is on screen";
        EXPECT_EQ(title->getComponent<Text>()->text,
                  video ? "Test video (direct)" : "Test interstitial (direct)");
        // The ad covers the screen: a tap in the middle lands on it, not on the game beneath.
        EXPECT_EQ(render::hitTest(s.world, s.canvas, {640, 360}).object->name, "TestAd");
        if (video) {
            const Image* fill = s.world.find("AdNetworkOverlay")
                                    ->find("TestAd")
                                    ->find("Progress")
                                    ->find("Fill")
                                    ->getComponent<Image>();
            // The bar is filled by elapsed time over the video's length. The tolerance leaves room
            // for the half second being made of whole frames.
            EXPECT_NEAR(fill->fillAmount(), 0.5f / s.net.videoSeconds, 0.02f);
        }
        // The player taps the close control in the top-right corner.
        render::UiHit hit = render::hitTest(s.world, s.canvas, {1280 - 70, 70});
        // The point is 1210, 70. The button is checked before it is used, and on failure the
        // message names whatever was hit instead.
        ASSERT_TRUE(hit.button) << (hit ? hit.object->name : "nothing");
        EXPECT_EQ(hit.object->name, "Close");
        hit.button->click();
        // No frame runs between the click and these checks, so the state change and the events
        // have to happen inside click itself. The overlay's removal is checked one frame later.
        EXPECT_EQ(s.net.showing(), AdNetwork::Showing::None);
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(rewarded, 0);  // a video closed early pays nothing
        s.frame();
        EXPECT_EQ(s.textUnder("Title"), nullptr) << "the overlay is gone with the ad";
        EXPECT_FALSE(render::hitTest(s.world, s.canvas, {640, 360}));
    }
}

TEST(AdNetworkOverlay, NothingIsBuiltUntilTheNetworkShowsSomething) {
    Screen s;
    auto inter = s.net.createInterstitial("ca-app-pub-0000000000000000/0000000001");
    inter->loadAd();
    // The ad is loading or loaded during this second but not shown, and that alone must not create
    // the overlay.
    s.run(1.f);
    EXPECT_EQ(s.world.find("AdNetworkOverlay"), nullptr);
    inter->show();
    // No frame runs after show, so the overlay has to exist by the time that call returns.
    ASSERT_NE(s.world.find("AdNetworkOverlay"), nullptr);
    // It survives scene changes, like the mediation's overlay.
    EXPECT_EQ(s.world.find("AdNetworkOverlay")->scene(), &s.world.persistentScene());
}

}  // namespace

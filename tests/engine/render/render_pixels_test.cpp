// Small fixture scenes drawn offscreen (SDL offscreen driver, Mesa llvmpipe) and checked where a
// person would look.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <glm/gtc/matrix_transform.hpp>

#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include "engine/render/procedural_meshes.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/render/window.hpp"
#include "tests/engine/render/offscreen_gl.hpp"

using namespace engine::render;

namespace {

constexpr glm::ivec2 kSize{160, 90};

class RenderPixels : public ::testing::TestWithParam<bool>, protected testgl::OffscreenGl {
  protected:
    void SetUp() override {
        auto opened = open(kSize, GetParam());
        ASSERT_TRUE(opened) << opened.error();
        MeshBuilder b;
        b.box({0, 0, 0}, {1, 1, 1}, Rgba{255, 255, 255});
        unitBox = renderer->addMesh(b.take());
        flat = renderer->addMaterial({glm::vec4(0.8f, 0.2f, 0.1f, 1), 0.f, 1.f});  // emissive: exact colour
        scene.camera = CameraDesc::lookAt({0, 0, -5}, {0, 0, 0}, 60);
    }
    DrawItem box(glm::vec3 at, MaterialId m) const {
        DrawItem d;
        d.mesh = unitBox;
        d.material = m;
        d.model = glm::translate(glm::mat4(1), at);
        d.worldBounds = Aabb{at - glm::vec3(0.5f), at + glm::vec3(0.5f)};
        return d;
    }
    Image draw(const UiDrawList* ui = nullptr) { return renderer->renderToImage(scene, ui, kSize); }
    static bool near(Rgba a, Rgba b, int tol = 6) {
        return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
    }
    Rgba sky() const {
        glm::vec4 c = scene.env.clearColor * 255.f + 0.5f;
        return {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b)};
    }

    MeshId unitBox = 0;
    MaterialId flat = 0;
    Scene3D scene;
};

TEST_P(RenderPixels, BoxOfKnownColourInFrontOfTheCamera) {
    scene.items = {box({0, 0, 0}, flat)};
    Image img = draw();
    ASSERT_EQ(img.width, kSize.x);
    EXPECT_TRUE(near(img.at(80, 45), Rgba{204, 51, 25}))
        << int(img.at(80, 45).r) << "," << int(img.at(80, 45).g);
    EXPECT_TRUE(near(img.at(2, 2), sky()));
    EXPECT_TRUE(near(img.at(157, 87), sky()));
    EXPECT_EQ(renderer->stats().drawCalls, 1u);
    // A lit (non-emissive) box keeps its hue: red stays the strongest channel.
    MaterialId lit = renderer->addMaterial({glm::vec4(0.8f, 0.2f, 0.1f, 1), 0.f, 0.f});
    scene.items = {box({0, 0, 0}, lit)};
    Rgba c = draw().at(80, 45);
    EXPECT_GT(c.r, c.g + 60);
    EXPECT_GT(c.r, c.b + 60);
}

TEST_P(RenderPixels, SwitchedOffItemIsNotDrawn) {
    scene.items = {box({-1.2f, 0, 0}, flat), box({1.2f, 0, 0}, flat)};
    scene.items[1].active = false;
    Image img = draw();
    // The camera looks along +Z, so world +X is on the image's left.
    EXPECT_TRUE(near(img.at(80 + 20, 45), Rgba{204, 51, 25}));
    EXPECT_TRUE(near(img.at(80 - 20, 45), sky()));
    EXPECT_EQ(renderer->stats().dynamicDraws, 1u);
}

TEST_P(RenderPixels, FogFadesFarGeometryTowardsTheFogColour) {
    scene.env.fogStart = 1.f;
    scene.env.fogEnd = 3.f;
    scene.env.fogColor = glm::vec4(0, 0, 1, 1);
    scene.items = {box({0, 0, 0}, flat)};
    EXPECT_TRUE(near(draw().at(80, 45), Rgba{0, 0, 255}));
}

TEST_P(RenderPixels, ImageFilledHalfCoversHalfItsRect) {
    UiDrawList ui;
    Canvas cv;
    cv.pixels = kSize;  // 160x90: an eighth of the reference, canvas units are 8 pixels
    ui.reset(cv);
    ImageStyle st;
    st.color = glm::vec4(0, 1, 0, 1);
    st.fillAmount = 0.5f;
    st.fill = FillMethod::Horizontal;
    ui.image(Rect{80, 80, 480, 240}, "white", st);   // pixels 10..70 x 10..40
    st.fill = FillMethod::Radial360;                 // from the bottom, clockwise: the left half
    ui.image(Rect{720, 80, 480, 240}, "white", st);  // pixels 90..150 x 10..40
    Image img = draw(&ui);
    const Rgba green{0, 255, 0};
    for (int y : {13, 25, 37}) {
        EXPECT_TRUE(near(img.at(13, y), green)) << y;
        EXPECT_TRUE(near(img.at(37, y), green)) << y;
        EXPECT_TRUE(near(img.at(43, y), sky())) << y;
        EXPECT_TRUE(near(img.at(67, y), sky())) << y;
        EXPECT_TRUE(near(img.at(93, y), green)) << y;
        EXPECT_TRUE(near(img.at(117, y), green)) << y;
        EXPECT_TRUE(near(img.at(123, y), sky())) << y;
        EXPECT_TRUE(near(img.at(147, y), sky())) << y;
    }
    int covered = 0;
    for (int y = 10; y < 40; ++y)
        for (int x = 90; x < 150; ++x) covered += near(img.at(x, y), green, 60) ? 1 : 0;
    EXPECT_NEAR(covered, 900, 40);
}

TEST_P(RenderPixels, TextInkStaysInsideItsRect) {
    UiDrawList ui;
    Canvas cv;
    cv.pixels = {640, 360};
    ui.reset(cv);
    TextStyle st;
    st.size = 48;
    st.color = glm::vec4(0, 0, 0, 1);
    st.halign = HAlign::Center;
    st.valign = VAlign::Middle;
    const Rect r{240, 200, 800, 320};  // pixels 120..520 x 100..260
    ui.text(r, "Next stop:\nCentral Station", st, *font);
    Image img = renderer->renderToImage(scene, &ui, {640, 360});
    int inside = 0, outside = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            if (near(img.at(x, y), sky(), 20)) continue;
            bool in = x >= 120 && x < 520 && y >= 100 && y < 260;
            (in ? inside : outside) += 1;
        }
    EXPECT_GT(inside, 1500);  // two lines of 24 px glyphs
    EXPECT_EQ(outside, 0);
}

TEST_P(RenderPixels, GlowsAddLightAndDisabledGlowsDoNot) {
    scene.env.clearColor = glm::vec4(0, 0, 0, 1);
    scene.glows = {{{0, 0, 0}, glm::vec4(1, 0.1f, 0.1f, 1), 2.f, true},
                   {{2, 0, 0}, glm::vec4(0.2f, 0.4f, 1, 1), 2.f, false}};
    Image img = draw();
    EXPECT_GT(img.at(80, 45).r, 200);
    EXPECT_LT(img.at(80 - 40, 45).b, 5);  // the disabled blue glow's spot stays black
}

TEST_P(RenderPixels, BlobShadowDarkensTheGroundUnderAVehicle) {
    MeshBuilder g;
    g.groundRect(0, 0, 0, 40, 40, 0, Rgba{200, 200, 200});
    MaterialId groundMat = renderer->addMaterial({glm::vec4(1), 0.f, 1.f});
    DrawItem ground;
    ground.mesh = renderer->addMesh(g.take());
    ground.material = groundMat;
    DrawItem car = ground;
    car.mesh = unitBox;
    car.model = glm::translate(glm::mat4(1), {0, 0.5f, 0});
    car.worldBounds = {{-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}};
    car.shadowRadius = 1.5f;
    car.active = true;
    scene.camera = CameraDesc::lookAt({0, 12, -0.01f}, {0, 0, 0}, 40);  // straight down
    scene.items = {ground, car};
    Image img = draw();
    // Beside the box, inside the blob: darker than the open ground further out.
    Rgba nearBox = img.at(80 + 9, 45), open = img.at(80 + 70, 45);
    EXPECT_LT(nearBox.r + 20, open.r);
}

TEST_P(RenderPixels, ACityBlockDrawsInFewCallsAndScreenshotsScale) {
    std::vector<MeshData> kit = {procedural::roadStraight(), procedural::building(5, 8, 8, 1, 3),
                                 procedural::tree(6, 1)};
    std::vector<StaticInstance> inst;
    MaterialId matte = renderer->addMaterial({});
    for (int x = -10; x < 10; ++x)
        for (int z = 0; z < 20; ++z)
            inst.push_back({&kit[(x + z + 100) % 3], glm::translate(glm::mat4(1), {x * 10.f, 0, z * 10.f}),
                            matte, glm::vec4(1)});
    renderer->setStaticBatches(buildStaticBatches(inst));
    scene.camera = CameraDesc::lookAt({0, 20, -20}, {0, 0, 60}, 60);
    Image img = draw();
    EXPECT_LE(renderer->stats().drawCalls, 150u);
    EXPECT_GT(renderer->stats().staticDraws, 0u);
    EXPECT_FALSE(near(img.at(80, 80), sky()));  // the ground is drawn

    const std::string path =
        (std::filesystem::temp_directory_path() / ("busline_shot_" + std::to_string(GetParam()) + ".png"))
            .string();
    ScreenshotRequest req;
    req.path = path;
    req.scale = 2;
    req.windowPixels = kSize;
    auto shot = captureScreenshot(*renderer, scene, nullptr, req);
    ASSERT_TRUE(shot) << shot.error();
    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    ASSERT_TRUE(data);
    EXPECT_EQ(w, kSize.x * 2);
    EXPECT_EQ(h, kSize.y * 2);
    stbi_image_free(data);
    std::filesystem::remove(path);
    req.scale = 0;
    EXPECT_EQ(captureScreenshot(*renderer, scene, nullptr, req).error(),
              "screenshot scale must be 1..8, got 0");
    req.scale = 1;
    req.path = "/nonexistent-dir/x.png";
    EXPECT_EQ(captureScreenshot(*renderer, scene, nullptr, req).error(),
              "cannot write PNG '/nonexistent-dir/x.png'");
}

// A changed city reaches the GPU as it is drawn: the first frame sends only the batches it
// draws, the next one the rest (and lets go of the geometry), and the pictures are the same.
TEST_P(RenderPixels, TheFirstFrameSendsOnlyTheStaticBatchesItDraws) {
    const MeshData house = procedural::building(3, 8, 8, 1, 3);
    std::vector<StaticInstance> inst;
    for (int x = -20; x < 20; ++x)
        for (int z = -20; z < 20; ++z)
            inst.push_back({&house, glm::translate(glm::mat4(1), {x * 30.f, 0, z * 30.f}), 0, glm::vec4(1)});
    auto batches = std::make_shared<std::vector<StaticBatch>>(buildStaticBatches(inst, 120.f));
    std::vector<StaticBatchView> views;
    for (const auto& b : *batches)
        views.push_back({b.material, b.mesh.vertices, b.mesh.indices, 0, b.bounds});
    const std::weak_ptr<std::vector<StaticBatch>> held = batches;
    const std::uint64_t before = renderer->meshUploads();
    renderer->setStaticBatches(views, std::move(batches));
    EXPECT_EQ(renderer->meshUploads(), before);
    scene.camera = CameraDesc::lookAt({0, 30, -40}, {0, 0, 60}, 60);
    const Image first = draw();
    const std::uint32_t drawn = renderer->stats().staticDraws;
    ASSERT_GT(drawn, 0u);
    ASSERT_LT(drawn, views.size());
    EXPECT_EQ(renderer->meshUploads(), before + drawn);
    EXPECT_FALSE(held.expired());
    const Image second = draw();
    EXPECT_EQ(renderer->meshUploads(), before + views.size());
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(first.rgba, second.rgba);
    scene.camera = CameraDesc::lookAt({0, 30, 40}, {0, 0, -60}, 60);  // the other way: sent already
    (void)draw();
    EXPECT_EQ(renderer->meshUploads(), before + views.size());
    EXPECT_GT(renderer->stats().staticDraws, 0u);
}

TEST_P(RenderPixels, GuideArrowChevronsMoveWithTheTextureOffset) {
    const procedural::ChevronStrip strip = procedural::chevronStrip(3.f);
    ASSERT_EQ(strip.count, 3);
    DrawItem arrow;
    arrow.mesh = renderer->addMesh(procedural::guideArrow(strip));
    arrow.material = renderer->addMaterial({glm::vec4(0.2f, 0.9f, 0.3f, 1), 0.f, 1.f});
    arrow.partsCount = std::uint32_t(strip.count);
    scene.camera = CameraDesc::lookAt({0, 4, -0.01f}, {0, 0, 0}, 60);  // straight down, +Z up the image
    scene.items = {arrow};
    auto drawAt = [&](float offset) {
        std::vector<glm::mat4> parts;
        procedural::chevronPose(strip, {offset, 0}, parts);
        scene.parts.assign(parts.begin() + 1, parts.end());
        return draw();
    };
    auto ink = [&](const Image& img) {
        std::vector<bool> out;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) out.push_back(near(img.at(x, y), Rgba{51, 230, 77}, 30));
        return out;
    };
    auto differing = [](const std::vector<bool>& a, const std::vector<bool>& b) {
        int n = 0;
        for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
        return n;
    };
    const std::vector<bool> rest = ink(drawAt(0.f));
    int inked = 0;
    for (bool b : rest) inked += b;
    EXPECT_GT(inked, 300);  // three chevrons, each some 20 x 6 pixels of arm
    const std::vector<bool> half = ink(drawAt(-0.5f / 3));
    EXPECT_GT(differing(rest, half), inked);  // half a chevron on: almost nothing stays put
    // One chevron spacing on, the repeating picture is the rest picture again (edge pixels aside).
    EXPECT_LT(differing(rest, ink(drawAt(-1.f / 3))), inked / 20);
    EXPECT_LT(differing(rest, ink(drawAt(-7.f))), inked / 20);
}

TEST_P(RenderPixels, RouteArrowRowScrollsInOneDrawCall) {
    // Two arrows of a route, one turned to point across the view, drawn as one mesh that the
    // vertex shader scrolls by the item's offset.
    const procedural::ChevronStrip strip = procedural::chevronStrip(3.f);
    const MeshData arrow = procedural::guideArrow(strip);
    const std::vector<glm::mat4> placements = {
        glm::translate(glm::mat4(1), {-1.5f, 0, 0}),
        glm::rotate(glm::translate(glm::mat4(1), {1.5f, 0, 0}), glm::radians(90.f), glm::vec3(0, 1, 0))};
    const MeshData row = procedural::guideArrowRow(arrow, strip, placements);
    DrawItem item;
    item.mesh = renderer->addMesh(row);
    item.material = renderer->addMaterial({glm::vec4(0.2f, 0.9f, 0.3f, 1), 0.f, 1.f});
    scene.camera = CameraDesc::lookAt({0, 6, -0.01f}, {0, 0, 0}, 60);  // straight down
    scene.items = {item};
    auto drawAt = [&](float offset) {
        scene.items[0].scroll = offset - std::floor(offset);
        return draw();
    };
    // Inked pixels in the left (second arrow) and right (first arrow) halves of the image.
    auto ink = [&](const Image& img, bool right) {
        std::vector<bool> out;
        for (int y = 0; y < img.height; ++y)
            for (int x = right ? img.width / 2 : 0; x < (right ? img.width : img.width / 2); ++x)
                out.push_back(near(img.at(x, y), Rgba{51, 230, 77}, 30));
        return out;
    };
    auto count = [](const std::vector<bool>& a) { return int(std::count(a.begin(), a.end(), true)); };
    auto differing = [](const std::vector<bool>& a, const std::vector<bool>& b) {
        int n = 0;
        for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
        return n;
    };
    const std::uint64_t uploads = renderer->meshUploads();
    const Image rest = drawAt(0.f);
    EXPECT_EQ(renderer->stats().dynamicDraws, 1u);
    EXPECT_EQ(renderer->stats().triangles, row.triangles());
    const Image later = drawAt(-0.5f / 3);  // half a chevron on, as a moment later
    for (bool right : {false, true}) {
        SCOPED_TRACE(right ? "first arrow" : "second arrow");
        const int inked = count(ink(rest, right));
        EXPECT_GT(inked, 100);
        EXPECT_GT(differing(ink(rest, right), ink(later, right)), inked / 2);  // its chevrons moved
        EXPECT_LT(differing(ink(rest, right), ink(drawAt(-1.f / 3), right)),
                  inked / 10);  // a spacing on: the rest picture
        // The same picture as one arrow posed by chevronPose at that offset.
        DrawItem one;
        one.mesh = renderer->addMesh(arrow);
        one.material = item.material;
        one.model = placements[right ? 0 : 1];  // looking down, world +X is on the image's left
        std::vector<glm::mat4> pose;
        procedural::chevronPose(strip, {-0.5f / 3, 0}, pose);
        one.partsCount = std::uint32_t(pose.size() - 1);
        Scene3D posed = scene;
        posed.items = {one};
        posed.parts.assign(pose.begin() + 1, pose.end());
        const Image byPose = renderer->renderToImage(posed, nullptr, kSize);
        EXPECT_LT(differing(ink(later, right), ink(byPose, right)), inked / 20);
        renderer->removeMesh(one.mesh);
    }
    // Scrolling sent no geometry to the GPU.
    EXPECT_EQ(renderer->meshUploads(), uploads + 2);  // the two posed single arrows only
}

TEST_P(RenderPixels, FarRouteArrowsKeepAMinimumLengthOnScreen) {
    // Level1's first street seen from the follow camera (15 m behind the bus and 5.5 m up, looking
    // at 2 m over it, 60 degrees) at 720p: its 8 m arrows ahead of the bus, one at a time.
    constexpr glm::ivec2 k720{1280, 720};
    const float aspect = float(k720.x) / float(k720.y);
    scene.camera = CameraDesc::lookAt({0, 5.5f, -15}, {0, 2, 0}, 60);
    scene.env.fogStart = 900.f;  // the ink's colour stays exact however far
    scene.env.fogEnd = 1000.f;
    const glm::mat4 viewProj = scene.camera.projection(aspect) * scene.camera.view();
    const procedural::ChevronStrip strip = procedural::chevronStrip(8.f, 3.2f);
    const MeshData arrow = procedural::guideArrow(strip);
    const MaterialId green = renderer->addMaterial({glm::vec4(0.2f, 0.9f, 0.3f, 1), 0.f, 1.f});
    struct Box {
        int lines = 0, columns = 0;
    };
    // The lines and columns the arrow's ink spans; `asLaid`: without the row's scroll stream, so
    // drawn as it lies on the ground (as before the far arrows were stretched).
    auto drawn = [&](glm::vec3 mid, bool asLaid) {
        MeshData row = procedural::guideArrowRow(arrow, strip, {glm::translate(glm::mat4(1), mid)});
        if (asLaid) row.scroll.clear();
        DrawItem item;
        item.mesh = renderer->addMesh(row);
        item.material = green;
        item.worldBounds = Aabb{mid - glm::vec3(2, 1, 5), mid + glm::vec3(2, 1, 5)};
        scene.items = {item};
        const Image img = renderer->renderToImage(scene, nullptr, k720);
        renderer->removeMesh(item.mesh);
        int top = k720.y, bottom = -1, left = k720.x, right = -1;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                if (near(img.at(x, y), Rgba{51, 230, 77}, 30)) {
                    top = std::min(top, y), bottom = std::max(bottom, y);
                    left = std::min(left, x), right = std::max(right, x);
                }
        return bottom < top ? Box{} : Box{bottom - top + 1, right - left + 1};
    };
    const int minLines = int(std::lround(procedural::kGuideArrowMinShare * float(k720.y)));
    for (float ahead : {12.f, 40.f, 80.f, 100.f, 120.f}) {  // m from the bus to the arrow's middle
        SCOPED_TRACE(ahead);
        const glm::vec3 mid{0, 0.04f, ahead};
        const auto [tail, head] = procedural::guideArrowInkEnds(strip, glm::translate(glm::mat4(1), mid));
        const Box laid = drawn(mid, true), shown = drawn(mid, false);
        ASSERT_GT(laid.lines, 0);
        if (laid.lines >= minLines + 2) {
            // Long enough as it lies: drawn exactly so.
            EXPECT_EQ(procedural::guideArrowStretch(viewProj, tail, head, aspect), 1.f);
            EXPECT_EQ(shown.lines, laid.lines);
            EXPECT_EQ(shown.columns, laid.columns);
        } else {
            EXPECT_GT(procedural::guideArrowStretch(viewProj, tail, head, aspect), 1.f);
            EXPECT_GE(shown.lines, minLines);
            EXPECT_LE(shown.lines, 2 * minLines);        // stretched to the minimum, not far beyond it
            EXPECT_LE(shown.columns, laid.columns * 2);  // and only a little wider
        }
        if (ahead >= 80.f) EXPECT_LT(laid.lines, minLines) << "the case this guards: a dot as laid";
    }
    // An arrow with an end behind the eye is never stretched.
    EXPECT_EQ(procedural::guideArrowStretch(viewProj, {0, 0, -20}, {0, 0, -12}, aspect), 1.f);
}

// false: desktop OpenGL 3.3 core; true: OpenGL ES 3.0, the phones' subset.
// Night: a dark ground under a faint moon; a spot shining down lights a pool, and only inside its
// cone; lit windows (glass alpha 0.5) glow once windowLights is up, unlit glass stays dark.
TEST_P(RenderPixels, SpotLightsAPoolAndLitWindowsGlowAtNight) {
    MeshBuilder g;
    g.groundRect(0, 0, 0, 40, 40, 0, Rgba{160, 160, 160});
    g.groundRect(-3, 0, 0.01f, 1.5f, 1.5f, 0, Rgba{64, 96, 130, 127});  // a lit pane, lying flat
    g.groundRect(3, 0, 0.01f, 1.5f, 1.5f, 0, Rgba{64, 96, 130, 255});   // an unlit one
    DrawItem ground;
    ground.mesh = renderer->addMesh(g.take());
    ground.material = renderer->addMaterial({glm::vec4(1), 0.f, 0.f});
    scene.items = {ground};
    scene.camera = CameraDesc::lookAt({0, 12, -0.01f}, {0, 0, 0}, 60);  // straight down
    scene.env.sunIntensity = 0.05f;
    scene.env.ambientSky = scene.env.ambientGround = glm::vec4(0.05f, 0.05f, 0.05f, 1);
    scene.env.fogStart = 1e9f;
    scene.env.fogEnd = 2e9f;
    const Rgba darkCentre = draw().at(80, 45);
    SpotDesc lamp;
    lamp.position = {0, 5, 0};
    lamp.direction = {0, -1, 0};
    lamp.color = glm::vec3(1.5f);
    lamp.range = 12;
    lamp.cosHalfAngle = std::cos(glm::radians(20.f));  // a pool about 3.6 m across
    scene.env.spots[0] = lamp;
    scene.env.spotCount = 1;
    Image img = draw();
    EXPECT_GT(img.at(80, 45).r, darkCentre.r + 60) << "under the lamp";
    EXPECT_LT(img.at(80, 5).r, darkCentre.r + 8) << "outside its cone";
    // The panes lie at x = +-3 m: x = +3 is to the image's left when looking down with +z up.
    const int px = int(3.f / (12.f * std::tan(glm::radians(30.f))) * 45.f);
    scene.env.spotCount = 0;
    scene.env.windowLights = 0;
    const Rgba litByDay = draw().at(80 + px, 45), unlitByDay = draw().at(80 - px, 45);
    EXPECT_TRUE(near(litByDay, unlitByDay, 3)) << "by day a lit pane looks like any other";
    scene.env.windowLights = 1;
    img = draw();
    const Rgba lit = img.at(80 + px, 45), unlit = img.at(80 - px, 45);
    EXPECT_GT(lit.r, 200);
    EXPECT_GT(lit.r, lit.b + 60);  // warm lamplight
    EXPECT_LT(unlit.r, 40);
}

TEST_P(RenderPixels, RainFallsAsStreaksOnlyWhenItRains) {
    scene.env.clearColor = glm::vec4(0, 0, 0, 1);
    scene.camera = CameraDesc::lookAt({0, 2, 0}, {0, 2, 10}, 60);
    auto litPixels = [&](const Image& img) {
        int n = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) n += img.at(x, y).r > 3;
        return n;
    };
    EXPECT_EQ(litPixels(draw()), 0);
    scene.env.rain = 1;
    scene.env.time = 3.5f;
    Image a = draw();
    const int wet = litPixels(a);
    EXPECT_GT(wet, 15);
    EXPECT_LT(wet, kSize.x * kSize.y / 4) << "streaks, not a veil";
    scene.env.time = 3.6f;
    Image b = draw();
    EXPECT_NE(a.rgba, b.rgba) << "the rain falls";
}

INSTANTIATE_TEST_SUITE_P(Contexts, RenderPixels, ::testing::Values(false, true), [](const auto& info) {
    return info.param ? std::string("GLES30") : std::string("GL33");
});

}  // namespace

// Every text of every screen, in every language, fits the box that shows it: at the smallest
// window the game supports (480x320) and at 1280x720. A label shrinks to fit by the toolkit's one
// rule (labelStyle); what still overflows at its smallest size, or has a character no font draws,
// fails here with the scene, the object and the language.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "engine/core/catalogue.hpp"
#include "engine/render/font.hpp"
#include "engine/render/text_shaper.hpp"
#include "engine/render/ui_layout.hpp"
#include "engine/ui/ui_components.hpp"
#include "tests/engine/render/default_font.hpp"
#include "tests/game/game_test_support.hpp"

using namespace engine;
using namespace engine::render;
namespace fs = std::filesystem;

namespace {

// Lays out the labels of each scene file in memory, without drawing, and measures their texts in
// each language against their boxes. findLabels looks for canvases, collect walks down from them
// working out the rects, and the test adds the texts that code writes later, translates each one
// and asks UiDrawList::fit whether it fits. Failures are gathered and reported together at the
// end, so one run shows many of them. This font supplies both the measurements and the check for
// missing characters.
Font& font() { return testing_support::defaultFont(); }

// Texts the code writes at run time into labels named so (the longest each label gets).
const std::map<std::string, std::vector<std::string>> kRuntimeTexts = {
    {"controlsButton/Label", {"Steering wheel", "Buttons"}},
    {"pedalsButton/Label", {"Left", "Right"}},
    {"shadowsButton/Label", {"On", "Off"}},
    {"distanceButton/Label", {"Near", "Medium", "Far"}},
    {"frameCapButton/Label", {"30 fps", "60 fps"}},
    {"languageButton/Label",
     {"English", "Espa\u00f1ol", "Portugu\u00eas (Brasil)", "Deutsch",
      "\u0420\u0443\u0441\u0441\u043a\u0438\u0439", "\u0939\u093f\u0928\u094d\u0926\u0940",
      "\u0627\u0644\u0639\u0631\u0628\u064a\u0629"}},
    {"Account/CurrentPoint", {"Point: 1234567"}},
    {"Account/Status", {"Kai_the_driver\nYou are already login!"}},
    {"Account/UserName", {"Username: "}},
    {"Payout/Message",
     {"The request could not be verified; check that the device clock is set correctly.",
      "The sign-in has expired; sign up again with the same name and password.",
      "Points come once per level played; these came too soon after the last."}},
};

// The text pointer refers to a component inside the loaded world, and the rect holds for one
// canvas size, so labels are collected again for each window.
struct Label {
    std::string path;
    const engine::Text* text;
    Rect rect;
};

// Names run from the root down, joined by "/", so the end of a path can be matched against the
// keys of kRuntimeTexts.
std::string pathOf(const GameObject& go) {
    return go.parent() ? pathOf(*go.parent()) + "/" + go.name : go.name;
}

// Every label under a canvas, switched off or not, with the rect it is laid out in.
void collect(const GameObject& go, const Rect& parent, std::vector<Label>& out) {
    // An object without a RectTransform passes its parent's rect on unchanged to its own text and
    // its children.
    Rect r = parent;
    if (auto* rt = go.getComponent<RectTransform>()) r = layoutRect(*rt, parent);
    if (auto* t = go.getComponent<engine::Text>()) out.push_back({pathOf(go), t, r});
    for (auto& ch : go.children()) collect(*ch, r, out);
}

void findLabels(const GameObject& go, glm::vec2 canvas, std::vector<Label>& out) {
    if (go.getComponent<engine::Canvas>()) {
        collect(go, Rect{0, 0, canvas.x, canvas.y}, out);
        // The search stops at the outermost canvas because collect has already visited everything
        // below it; going on would list labels under a nested canvas twice.
        return;
    }
    for (auto& ch : go.children()) findLabels(*ch, canvas, out);
}

std::vector<std::string> scenes() {
    std::vector<std::string> out;
    // build.json lies among the scenes but is left out, as it is not loaded as one.
    for (const auto& e : fs::directory_iterator(fs::path(GAME_CONTENT) / "scenes"))
        if (e.path().extension() == ".json" && e.path().stem() != "build")
            out.push_back(e.path().stem().string());
    // Directory order is unspecified; sorting keeps the order of the failures the same from run to
    // run.
    std::sort(out.begin(), out.end());
    return out;
}

bool drawable(std::string_view s) {
    // A negative face index means no font has the character. Line breaks are skipped, since they
    // need no glyph.
    for (char32_t c : decodeUtf8(s))
        if (c != U'\n' && font().faceFor(c) < 0) return false;
    return true;
}

TEST(TextFit, EveryTextOfEveryLanguageFitsItsBoxAtTheSmallestWindowAndAt720p) {
    Languages langs([](std::string_view code) {
        return Catalogue::readMo(std::string(GAME_LOCALE) + "/" + std::string(code) + "/busline.mo");
    });
    std::vector<std::string> failures;
    std::size_t checked = 0;
    // Texts repeat across levels: each (text, box, style) is laid out once per window and language.
    std::set<std::string> seen;
    for (const std::string& scene : scenes()) {
        testing_support::GameWorld g;
        g.load(scene);
        for (glm::ivec2 px : {glm::ivec2{480, 320}, glm::ivec2{1280, 720}}) {
            engine::render::Canvas canvas;
            canvas.pixels = px;
            UiDrawList list(canvas);
            std::vector<Label> labels;
            // The persistent scene is searched as well, so labels that live outside the loaded
            // scene are measured too.
            for (Scene* s : {&g.world.activeScene(), &g.world.persistentScene()})
                for (auto& root : s->roots) findLabels(*root, canvas.size(), labels);
            for (const Label& l : labels) {
                std::vector<std::string> texts;
                if (!l.text->text.empty()) texts.push_back(l.text->text);
                for (auto& [suffix, more] : kRuntimeTexts)
                    if (l.path.size() >= suffix.size() &&
                        l.path.compare(l.path.size() - suffix.size(), suffix.size(), suffix) == 0)
                        texts.insert(texts.end(), more.begin(), more.end());
                const TextStyle st = labelStyle(*l.text);
                for (const std::string& text : texts)
                    for (const Language& lang : kLanguages) {
                        // The separator \x1f keeps neighbouring parts from running together. The
                        // window's width is enough to tell the two sizes apart. A text that
                        // overflows in the same box in several scenes is reported for the first of
                        // them only.
                        const std::string key = text + '\x1f' + std::string(lang.code) + '\x1f' +
                                                std::to_string(px.x) + '\x1f' + std::to_string(l.rect.w) +
                                                'x' + std::to_string(l.rect.h) + '@' +
                                                std::to_string(st.size) + (st.wrap ? "w" : "");
                        if (!seen.insert(key).second) continue;
                        ASSERT_TRUE(langs.use(lang.code));
                        std::string scratch;
                        // Copied into a string of its own, because translate() returns a view that
                        // may point into scratch or at the text itself.
                        const std::string shown(langs.translate(text, scratch));
                        ++checked;
                        const TextBlock b = list.fit(l.rect, shown, st, font());
                        if (!b.fits || !drawable(shown))
                            failures.push_back(
                                scene + " " + l.path + " [" + std::string(lang.code) + " " +
                                std::to_string(px.x) + "x" + std::to_string(px.y) + "] \"" + shown +
                                "\": " + (drawable(shown) ? "" : "a character no font has; ") +
                                std::to_string(int(b.widest)) + "x" + std::to_string(int(b.height)) +
                                " at size " + std::to_string(int(b.size)) + " in a box " +
                                std::to_string(int(l.rect.w)) + "x" + std::to_string(int(l.rect.h)));
                    }
            }
        }
    }
    // Guards against passing with nothing measured, for example if no labels were found.
    EXPECT_GT(checked, 2000u);
    std::string all;
    // At most 60 failures are printed, while the message still gives the full count.
    for (std::size_t i = 0; i < failures.size() && i < 60; ++i) all += failures[i] + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " texts overflow:\n" << all;
}

}  // namespace

#pragma once
// The UI font, loaded once per test program, for tests that lay out or draw text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/render/font.hpp"

namespace testing_support {

inline engine::render::Font& defaultFont() {
    static std::unique_ptr<engine::render::Font> f = [] {
        std::string err;
        auto p = engine::render::Font::load(engine::render::kDefaultFontPath, err);
        EXPECT_TRUE(p) << err;
        return p;
    }();
    return *f;
}

}  // namespace testing_support

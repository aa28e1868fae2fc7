#pragma once
// The UI font, loaded once per test program, for tests that lay out or draw text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/render/font.hpp"

namespace testing_support {

inline engine::render::Font& defaultFont() {
    static std::unique_ptr<engine::render::Font> f = [] {
        auto p = engine::render::Font::load(engine::render::kDefaultFontPath);
        EXPECT_TRUE(p) << p.error();
        return p ? std::move(*p) : nullptr;
    }();
    return *f;
}

}  // namespace testing_support

#pragma once
// The scrolling layout of level selection: any level may be chosen (no locks), then the
// environment screen; back goes straight to the main menu. No ads, no waits.
#include "engine/core/behaviour.hpp"

namespace game {

class LevelSelectionScriptScroll : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "LevelSelectionScriptScroll";

    void start() override;
    /// `level` is the level number minus 1.
    void LevelButtonClicked(int level);
    void BackButtonClicked();
    static void Reflect(engine::TypeBuilder<LevelSelectionScriptScroll>& t);
};

}  // namespace game

#pragma once
// Where the game saves pictures (photos and screenshots): the player's pictures folder as
// `xdg-user-dir PICTURES` names it, or the data folder when there is none (the command is missing,
// or answers with the home folder, which it does when no pictures folder is set up).
#include <filesystem>

namespace engine {
class World;
}

namespace game {

std::filesystem::path pictureFolder(engine::World& w);
/// The first "<stem>-NNNN.png" in `folder` that does not exist yet.
std::filesystem::path freePictureName(const std::filesystem::path& folder, const std::string& stem);

}  // namespace game

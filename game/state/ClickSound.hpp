#pragma once
// The menus' and levels' button click: the audio source on the scene object "buttonclick", looked
// up by name each time (every menu and level scene carries one).
namespace engine {
class World;
}

namespace game {

/// Plays the "buttonclick" sound; does nothing when the scene has no such object.
void playClick(engine::World& world);

}  // namespace game

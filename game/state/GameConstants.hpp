#pragma once
// Class-wide values shared between screens for the run of the process; never stored.

namespace game {

/// A holder of class-wide values only: it has no instances.
struct GameConstants {
    GameConstants() = delete;
    /// The environment chosen on the environment screen (its button's index); read by nothing yet.
    static inline int enviormentNo = 1;
};

}  // namespace game

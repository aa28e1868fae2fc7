#pragma once
// Whether the stunt course of the loaded scene is finished. The flag is the course's finish
// line's (`StuntFinalPosition::isOver` names it, and only the finish line sets and clears it);
// it is kept here, below the level layer, so the bus's input stage can hold the bus once the
// course is over without reaching up into the missions.
namespace game::state {

inline bool stuntCourseOver = false;

}  // namespace game::state

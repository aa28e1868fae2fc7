#pragma once
// The reward server's request record, also nested in its replies as `data`: the wire's own record
// (protocol/reward/records.hpp, where it is read and written), under the game's name for it.
#include "protocol/reward/records.hpp"

namespace game {

using UserModel = busline::reward::UserModel;

}  // namespace game

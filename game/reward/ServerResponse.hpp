#pragma once
// The reward server's reply record: the wire's own record (protocol/reward/records.hpp, where it
// is read and written), under the game's name for it.
#include "protocol/reward/records.hpp"

namespace game {

using ServerResponse = busline::reward::ServerResponse;

}  // namespace game

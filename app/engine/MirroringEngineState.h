#pragma once

#include <cstdint>

namespace crvn {

// The mirroring engine's state (its `currentState`).
enum class MirroringEngineState : int32_t {
  idle = 1,       // creation; every teardown
  starting = 2,   // every start request
  mirroring = 3,  // the device layer reported Playing
  stopping = 4,   // every stop request
};

}  // namespace crvn

#pragma once

#include <cstdint>

namespace crvn {

// The facade's one transport state for the whole device layer, folded from
// the reports of every device family. Distinct from a renderer's own
// CRVNTransportState, which numbers from 0.
enum class CRVNDeviceTransportState : int32_t {
  Undefined = 0,  // also every value outside the table
  Playing = 1,
  Paused = 2,
  Stopped = 3,  // also after a finished playback or an error
  Transitioning = 4,
  NoMediaPresent = 5,
  Buffering = 6,
};

}  // namespace crvn

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace crvn {

// Playback state of a receiver application, as its "status" strings name it.
enum class ReceiverPlaybackState : int32_t {
  none = 0,
  ready = 1,
  playing = 2,
  buffering = 3,
  paused = 4,
  finished = 5,
  stopped = 6,
  error = 7,
};

// The state a "status" string names; none for any other string, which
// leaves a device's state as it was.
std::optional<ReceiverPlaybackState> receiverPlaybackStateFromStatus(std::string_view status);

}  // namespace crvn

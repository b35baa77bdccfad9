#pragma once

#include <cstdint>

namespace crvn {

// Bits of a renderer's capability word list ("VOLUME,MUTE,PAUSE").
enum class CRVNRendererCapability : int64_t {
  VOLUME = 1,
  SEEK_TRANS = 2,
  SEEK_PAUSED = 4,
  SEEK_PLAYING = 8,
  SEEK = 14,  // all three seek bits
  PAUSE = 16,
  SHOW_POSITION = 32,
  MUTE = 64,
};

}  // namespace crvn

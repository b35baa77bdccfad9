#pragma once

#include <cstdint>

#include "platform/audio/SoundServerState.h"

namespace crvn {

// Why a mirroring goes on without the computer's sound that the user asked
// for (the sound option, "enableAudio"); none while it carries that sound or
// the user asked for none.
enum class MissingSound : int32_t {
  none = 0,
  serverNotAnswering = 1,  // the sound server runs and does not answer
  serverNotRunning = 2,    // no sound server runs
  outputUnusable = 3,      // the sound output "CorvaneTV Audio" is missing, or cannot be chosen or recorded
};

// Why, for a sound server that took a call as `state` tells.
inline MissingSound missingSoundFor(SoundServerState state) {
  switch (state) {
    case SoundServerState::notAnswering:
      return MissingSound::serverNotAnswering;
    case SoundServerState::notRunning:
      return MissingSound::serverNotRunning;
    case SoundServerState::running:
      break;
  }
  return MissingSound::outputUnusable;
}

}  // namespace crvn

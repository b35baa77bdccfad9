#pragma once

#include "app/engine/VideoSettings.h"

namespace crvn {

// What the windows use of a running mirroring's sample processor. The sample
// processor implements it.
class SampleProcessorControl {
 public:
  virtual ~SampleProcessorControl() = default;
  virtual VideoSettings videoSettings() const = 0;
  // Seconds, signed; nothing changes while acceleration is off.
  virtual void increaseAccelerationMarginBy(double seconds) = 0;
  // A new audio manager, started now: it reads whether the system sound is on.
  virtual void restartAudio() = 0;
};

}  // namespace crvn

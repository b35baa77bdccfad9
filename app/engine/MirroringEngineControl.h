#pragma once

#include <functional>

namespace crvn {

// What the windows need of the mirroring engine to stop it: whether it is
// idle, and its stop with a completion handler. Called on the main queue.
class MirroringEngineControl {
 public:
  virtual ~MirroringEngineControl() = default;
  // The engine's state is idle (not starting, mirroring or stopping).
  virtual bool isIdle() const = 0;
  // stopMirroringWithCompletionBlock: the completion runs once the mirroring
  // has been torn down.
  virtual void stopMirroringWithCompletionBlock(std::function<void()> completion) = 0;
};

}  // namespace crvn

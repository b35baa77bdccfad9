#pragma once

#include <cstdint>
#include <functional>

#include "platform/notifications/Observable.h"

namespace crvn {

// What the windows use of the mirroring engine: its state and duration with
// their observation, the captured source, start and stop. Called on the main
// queue; observers may be called on the thread that made the change.
class MirroringEngineControl {
 public:
  virtual ~MirroringEngineControl() = default;
  // The engine's state is idle (not starting, mirroring or stopping).
  virtual bool isIdle() const = 0;
  // stopMirroringWithCompletionBlock: the completion runs once the mirroring
  // has been torn down.
  virtual void stopMirroringWithCompletionBlock(std::function<void()> completion) = 0;
  virtual void startMirroring() = 0;
  // A MirroringEngineState value.
  virtual int currentState() const = 0;
  virtual Observable<int32_t>& currentStateObservable() = 0;
  virtual double mirroringDuration() const = 0;
  virtual Observable<double>& mirroringDurationObservable() = 0;
  // The source: a display (window number -1) or a window (display 0).
  virtual uint32_t capturedDisplayID() const = 0;
  virtual void setCapturedDisplayID(uint32_t display) = 0;
  virtual int64_t capturedWindowNumber() const = 0;
  virtual void setCapturedWindowNumber(int64_t windowNumber) = 0;
};

}  // namespace crvn

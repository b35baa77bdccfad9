#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/notifications/Observable.h"

namespace crvn {

class CaptureEngine;
class SampleProcessorControl;
class WindowIdentity;
struct WindowInfo;

// What the windows use of the mirroring engine: its state and duration with
// their observation, the captured source with its observation, start, stop
// and restart, and the running mirroring's capture engine and sample
// processor. Called on the main queue; observers may be called on the thread
// that made the change.
class MirroringEngineControl {
 public:
  virtual ~MirroringEngineControl() = default;
  // The engine's state is idle (not starting, mirroring or stopping).
  virtual bool isIdle() const = 0;
  // stopMirroringWithCompletionBlock: the completion runs once the mirroring
  // has been torn down, unless a later stop request replaces it first.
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
  // The user picked the window, as the list showed it: its number becomes the
  // source, and the window is watched so that no later window of that number
  // is taken for it.
  virtual void setCapturedWindow(const WindowInfo& window) = 0;
  // The picked window's watch; none when the number was set without a pick.
  virtual std::shared_ptr<WindowIdentity> capturedWindow() const = 0;
  virtual Observable<uint32_t>& capturedDisplayIDObservable() = 0;
  virtual Observable<int64_t>& capturedWindowNumberObservable() = 0;
  // The state is mirroring (the television plays).
  virtual bool isMirroring() const = 0;
  // A running mirroring is stopped and started again; an idle engine starts
  // only when asked to; a stop under way stays a stop.
  virtual void restartMirroringOrStartIfIdle(bool startIfIdle) = 0;
  // Stores the stream height for the current source in the user default
  // "videoStreamHeight".
  virtual void defineTargetStreamResolution() = 0;
  // The running mirroring's objects, or none.
  virtual std::shared_ptr<CaptureEngine> captureEngine() const = 0;
  virtual std::shared_ptr<SampleProcessorControl> sampleProcessorControl() const = 0;
  // Why the mirroring under way goes on without the computer's sound that
  // the user asked for (a MissingSound value); none when the engine does not tell.
  virtual Observable<int32_t>* missingSoundObservable() { return nullptr; }
};

}  // namespace crvn

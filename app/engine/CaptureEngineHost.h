#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/engine/MissingSound.h"
#include "app/engine/VideoSettings.h"
#include "platform/audio/AudioSampleBuffer.h"
#include "platform/capture/VideoFrame.h"

namespace crvn {

class WindowIdentity;

// What the capture engine uses of the session's sample processor. The
// sample processor implements it.
class CaptureSampleProcessor {
 public:
  virtual ~CaptureSampleProcessor() = default;
  virtual VideoSettings videoSettings() const = 0;
  virtual bool isUsingX264Encoder() const = 0;
  // A new display frame, on the capture engine's display-stream queue.
  virtual void updateCurrentVideoFrame(VideoFrameRef frame, uint32_t orientation) = 0;
  // One captured AAC sample buffer, on the capture engine's audio queue.
  virtual void deliverAudioSample(const AudioSampleBuffer& sample) = 0;
};

// What the capture engine uses of the mirroring engine. The mirroring engine
// implements it; it outlives every capture engine it creates.
class CaptureEngineHost {
 public:
  virtual ~CaptureEngineHost() = default;
  virtual uint32_t capturedDisplayID() const = 0;
  // -1 selects the display in capturedDisplayID().
  virtual int64_t capturedWindowNumber() const = 0;
  // The window the user picked as the source, watched since the pick; none
  // when no window was picked for the number capturedWindowNumber() holds.
  virtual std::shared_ptr<WindowIdentity> capturedWindow() const = 0;
  // The two above, read together: a change of source never shows the new
  // number with the old window or the other way round.
  struct WindowSource {
    int64_t windowNumber = -1;
    std::shared_ptr<WindowIdentity> window;
  };
  virtual WindowSource capturedWindowSource() const = 0;
  // The session's sample processor, or none.
  virtual std::shared_ptr<CaptureSampleProcessor> sampleProcessor() const = 0;
  // Called on the main queue; the completion runs on the main queue after
  // the teardown, unless a later stop request replaces it first.
  virtual void stopMirroringWithCompletionBlock(std::function<void()> completion) = 0;
  // The mirroring goes on without the computer's sound that the user asked
  // for, for that reason (none: a new capture of the sound begins). Any
  // thread.
  virtual void soundIsMissing(MissingSound /*why*/) {}
};

}  // namespace crvn

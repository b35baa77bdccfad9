#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/capture/BGRAPixelBuffer.h"
#include "platform/dispatch/Clock.h"

namespace crvn {

class DispatchQueue;
class SerialQueue;
class XScreenGrabber;

enum class DisplayStreamFrameStatus { FrameComplete, Stopped };

struct DisplayStreamProperties {
  // Scale to fit and centre on black; otherwise stretch to the output size.
  bool preserveAspectRatio = true;
  bool showCursor = true;
  // Frames handed to the queue and not yet handled; a new frame is taken only
  // below this depth.
  uint32_t queueDepth = 1;
  Duration minimumFrameTime = std::chrono::nanoseconds(1000000000 / 30);
};

// A stream of one display's frames (X11 with MIT-SHM, the cursor drawn in
// through XFIXES), scaled to the output size, handed to a queue at most once
// per minimum frame time. The handler gets every complete frame, then once
// Stopped after stop().
class DisplayStream : public std::enable_shared_from_this<DisplayStream> {
 public:
  using FrameHandler = std::function<void(DisplayStreamFrameStatus, std::shared_ptr<const BGRAPixelBuffer>)>;

  // None when the display does not exist or the X server cannot be reached.
  static std::shared_ptr<DisplayStream> create(uint32_t displayID, uint32_t outputWidth, uint32_t outputHeight,
                                               DisplayStreamProperties properties,
                                               std::shared_ptr<DispatchQueue> queue, FrameHandler handler);
  ~DisplayStream();
  DisplayStream(const DisplayStream&) = delete;
  DisplayStream& operator=(const DisplayStream&) = delete;

  // False when already started or the first frame cannot be taken.
  bool start();
  // The handler sees Stopped after the last frame. Idempotent.
  void stop();

 private:
  DisplayStream() = default;
  void scheduleNextFrame(TimePoint due);
  void takeFrame(TimePoint due);
  // The picture at the output size: scaled, and letterboxed when asked.
  std::shared_ptr<BGRAPixelBuffer> fitToOutput(std::shared_ptr<BGRAPixelBuffer> picture) const;

  uint32_t outputWidth = 0;
  uint32_t outputHeight = 0;
  DisplayStreamProperties properties;
  std::shared_ptr<DispatchQueue> queue;
  FrameHandler handler;
  std::shared_ptr<SerialQueue> grabQueue;
  std::unique_ptr<XScreenGrabber> grabber;  // used on grabQueue only
  std::mutex stateLock;
  bool started = false;
  bool stopped = false;
  Cancelable nextFrame;
  std::shared_ptr<std::atomic<uint32_t>> framesInQueue = std::make_shared<std::atomic<uint32_t>>(0);
};

}  // namespace crvn

#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/capture/BGRAPixelBuffer.h"
#include "platform/capture/BGRAPixelBufferPool.h"
#include "platform/capture/VideoFrame.h"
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
// Stopped after stop(), or when the X server went away (the session ended).
class DisplayStream : public std::enable_shared_from_this<DisplayStream> {
 public:
  using FrameHandler = std::function<void(DisplayStreamFrameStatus, std::shared_ptr<const BGRAPixelBuffer>)>;
  using NV12FrameHandler = std::function<void(DisplayStreamFrameStatus, VideoFrameRef)>;

  // None when the display does not exist or the X server cannot be reached.
  static std::shared_ptr<DisplayStream> create(uint32_t displayID, uint32_t outputWidth, uint32_t outputHeight,
                                               DisplayStreamProperties properties,
                                               std::shared_ptr<DispatchQueue> queue, FrameHandler handler);
  // The same stream handing over each frame converted to NV12 (full range).
  // The conversion (and scaling) runs where the frame is taken, straight
  // from the X server's shared memory, without copying 4 bytes a pixel
  // first.
  static std::shared_ptr<DisplayStream> createNV12(uint32_t displayID, uint32_t outputWidth, uint32_t outputHeight,
                                                   DisplayStreamProperties properties,
                                                   std::shared_ptr<DispatchQueue> queue, NV12FrameHandler handler);
  ~DisplayStream();
  DisplayStream(const DisplayStream&) = delete;
  DisplayStream& operator=(const DisplayStream&) = delete;

  // False when already started or the first frame cannot be taken.
  bool start();
  // The display's colour depth in bits when start() could not take the first
  // frame because pixels of that depth cannot be read (only 24- and 32-bit
  // colour can); 0 otherwise.
  uint32_t unreadableDepth() const { return unreadableDepth_; }
  // The handler sees Stopped after the last frame. Idempotent.
  void stop();

 private:
  DisplayStream() = default;
  static std::shared_ptr<DisplayStream> make(uint32_t displayID, uint32_t outputWidth, uint32_t outputHeight,
                                             DisplayStreamProperties properties, std::shared_ptr<DispatchQueue> queue);
  // One frame at the output size, in NV12; none when it cannot be taken.
  VideoFrameRef takeNV12Frame();
  void scheduleNextFrame(TimePoint due);
  void takeFrame(TimePoint due);
  void reportStopped();
  // Where a picture of that size goes in the output: scaled, and
  // letterboxed when asked.
  struct Placement {
    int32_t x, y;
    uint32_t width, height;
  };
  Placement placement(uint32_t pictureWidth, uint32_t pictureHeight) const;
  // The picture at the output size (from outputPictures when it is not that
  // size already).
  std::shared_ptr<BGRAPixelBuffer> fitToOutput(std::shared_ptr<BGRAPixelBuffer> picture);

  uint32_t outputWidth = 0;
  uint32_t outputHeight = 0;
  DisplayStreamProperties properties;
  std::shared_ptr<DispatchQueue> queue;
  FrameHandler handler;        // exactly one of the two is set
  NV12FrameHandler nv12Handler;
  std::shared_ptr<SerialQueue> grabQueue;
  std::unique_ptr<XScreenGrabber> grabber;  // used on grabQueue only
  // The frame in the queue, the one being made, and a spare.
  BGRAPixelBufferPool outputPictures{3};
  std::mutex stateLock;
  bool started = false;
  bool stopped = false;
  Cancelable nextFrame;
  std::atomic<uint32_t> unreadableDepth_{0};
  std::shared_ptr<std::atomic<uint32_t>> framesInQueue = std::make_shared<std::atomic<uint32_t>>(0);
};

}  // namespace crvn

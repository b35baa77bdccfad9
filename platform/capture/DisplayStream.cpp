#include "platform/capture/DisplayStream.h"

#include <algorithm>
#include <cmath>

#include "platform/capture/DisplayList.h"
#include "platform/capture/PixelTransfer.h"
#include "platform/capture/XImageReader.h"
#include "platform/capture/XScreenGrabber.h"
#include "platform/dispatch/SerialQueue.h"

namespace crvn {

std::shared_ptr<DisplayStream> DisplayStream::create(uint32_t displayID, uint32_t outputWidth, uint32_t outputHeight,
                                                     DisplayStreamProperties properties,
                                                     std::shared_ptr<DispatchQueue> queue, FrameHandler handler) {
  if (!handler) return nullptr;
  auto stream = make(displayID, outputWidth, outputHeight, properties, std::move(queue));
  if (stream) stream->handler = std::move(handler);
  return stream;
}

std::shared_ptr<DisplayStream> DisplayStream::createNV12(uint32_t displayID, uint32_t outputWidth,
                                                         uint32_t outputHeight, DisplayStreamProperties properties,
                                                         std::shared_ptr<DispatchQueue> queue,
                                                         NV12FrameHandler handler) {
  if (!handler) return nullptr;
  auto stream = make(displayID, outputWidth, outputHeight, properties, std::move(queue));
  if (stream) stream->nv12Handler = std::move(handler);
  return stream;
}

std::shared_ptr<DisplayStream> DisplayStream::make(uint32_t displayID, uint32_t outputWidth, uint32_t outputHeight,
                                                   DisplayStreamProperties properties,
                                                   std::shared_ptr<DispatchQueue> queue) {
  if (!queue || !BGRAPixelBuffer::create(outputWidth, outputHeight)) return nullptr;
  auto display = DisplayList::displayWithID(displayID);
  if (!display) return nullptr;
  auto grabber = XScreenGrabber::create(*display, properties.showCursor);
  if (!grabber) return nullptr;
  std::shared_ptr<DisplayStream> stream(new DisplayStream());
  stream->outputWidth = outputWidth;
  stream->outputHeight = outputHeight;
  stream->properties = properties;
  if (stream->properties.queueDepth == 0) stream->properties.queueDepth = 1;
  if (stream->properties.minimumFrameTime <= Duration::zero()) stream->properties.minimumFrameTime = seconds(1.0 / 60);
  stream->queue = std::move(queue);
  stream->grabber = std::move(grabber);
  stream->grabQueue = SerialQueue::create("CorvaneTVDisplayGrabQueue");
  return stream;
}

DisplayStream::~DisplayStream() {
  stop();
  grabQueue->shutdown();
}

bool DisplayStream::start() {
  {
    std::lock_guard guard(stateLock);
    if (started || stopped) return false;
  }
  bool grabbed = false;
  uint8_t depth = 0;
  grabQueue->sync([&] {
    grabbed = grabber->grab() != nullptr;
    depth = grabber->depth();
  });
  if (!grabbed) {
    if (!XImageReader::readsDepth(depth)) unreadableDepth_ = depth;
    return false;
  }
  std::lock_guard guard(stateLock);
  if (started || stopped) return false;
  started = true;
  scheduleNextFrame(currentClock()->now());
  return true;
}

void DisplayStream::stop() {
  {
    std::lock_guard guard(stateLock);
    if (!started || stopped) {
      stopped = true;
      return;
    }
    stopped = true;
    nextFrame.cancel();
  }
  // A frame being taken finishes first, so Stopped is the last status.
  grabQueue->sync([] {});
  reportStopped();
}

void DisplayStream::reportStopped() {
  if (nv12Handler)
    queue->async([handler = nv12Handler] { handler(DisplayStreamFrameStatus::Stopped, nullptr); });
  else
    queue->async([handler = handler] { handler(DisplayStreamFrameStatus::Stopped, nullptr); });
}

// Called under stateLock.
void DisplayStream::scheduleNextFrame(TimePoint due) {
  const TimePoint now = currentClock()->now();
  std::weak_ptr<DisplayStream> weak = weak_from_this();
  nextFrame = grabQueue->after(std::max(Duration::zero(), due - now), [weak, due] {
    if (auto self = weak.lock()) self->takeFrame(due);
  });
}

DisplayStream::Placement DisplayStream::placement(uint32_t pictureWidth, uint32_t pictureHeight) const {
  uint32_t drawWidth = outputWidth, drawHeight = outputHeight;
  if (properties.preserveAspectRatio) {
    const double scale = std::min(double(outputWidth) / pictureWidth, double(outputHeight) / pictureHeight);
    drawWidth = std::clamp<uint32_t>(uint32_t(std::lround(pictureWidth * scale)), 1, outputWidth);
    drawHeight = std::clamp<uint32_t>(uint32_t(std::lround(pictureHeight * scale)), 1, outputHeight);
  }
  return {int32_t(outputWidth - drawWidth) / 2, int32_t(outputHeight - drawHeight) / 2, drawWidth, drawHeight};
}

std::shared_ptr<BGRAPixelBuffer> DisplayStream::fitToOutput(std::shared_ptr<BGRAPixelBuffer> picture) {
  if (picture->width == outputWidth && picture->height == outputHeight) return picture;
  auto output = outputPictures.acquire(outputWidth, outputHeight);
  if (!output) return nullptr;
  const Placement place = placement(picture->width, picture->height);
  output->fillBlackOutside(place.x, place.y, place.width, place.height);
  return PixelTransfer::drawScaled(*picture, *output, place.x, place.y, place.width, place.height) ? output
                                                                                                     : nullptr;
}

VideoFrameRef DisplayStream::takeNV12Frame() {
  const Placement place = placement(grabber->displayWidth(), grabber->displayHeight());
  if (auto frame = grabber->grabNV12(outputWidth, outputHeight, place.x, place.y, place.width, place.height))
    return frame;
  // No shared memory: through a BGRA picture.
  auto picture = grabber->grab();
  std::shared_ptr<BGRAPixelBuffer> output = picture ? fitToOutput(std::move(picture)) : nullptr;
  if (!output) return nullptr;
  output->captureTime = uint64_t(currentClock()->now().count());
  return PixelTransfer::convertToNV12(*output);
}

void DisplayStream::takeFrame(TimePoint due) {
  // Without its X server the stream ends, as if stopped.
  const bool serverGone = grabber->connectionBroken();
  {
    std::lock_guard guard(stateLock);
    if (stopped) return;
    if (serverGone) stopped = true;
  }
  if (serverGone) {
    reportStopped();
    return;
  }
  if (framesInQueue->load() < properties.queueDepth) {
    if (nv12Handler) {
      if (VideoFrameRef frame = takeNV12Frame()) {
        framesInQueue->fetch_add(1);
        queue->async([handler = nv12Handler, counter = framesInQueue, frame] {
          counter->fetch_sub(1);
          handler(DisplayStreamFrameStatus::FrameComplete, frame);
        });
      }
    } else {
      auto picture = grabber->grab();
      std::shared_ptr<BGRAPixelBuffer> output = picture ? fitToOutput(std::move(picture)) : nullptr;
      if (output) {
        output->captureTime = uint64_t(currentClock()->now().count());
        std::shared_ptr<const BGRAPixelBuffer> frame = std::move(output);
        framesInQueue->fetch_add(1);
        queue->async([handler = handler, counter = framesInQueue, frame] {
          counter->fetch_sub(1);
          handler(DisplayStreamFrameStatus::FrameComplete, frame);
        });
      }
    }
  }
  std::lock_guard guard(stateLock);
  if (stopped) return;
  // The next frame one period after this one; missed periods are skipped.
  const TimePoint now = currentClock()->now();
  TimePoint next = due + properties.minimumFrameTime;
  if (next < now) next = now + properties.minimumFrameTime - (now - due) % properties.minimumFrameTime;
  scheduleNextFrame(next);
}

}  // namespace crvn

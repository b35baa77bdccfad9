#include "platform/capture/PixelTransfer.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

#include "platform/capture/NV12Converter.h"
#include "platform/capture/RecyclingPool.h"

namespace crvn {

namespace {

// One cached libswscale context per thread and purpose.
struct CachedContext {
  SwsContext* context = nullptr;
  ~CachedContext() { sws_freeContext(context); }
};

SwsContext* contextFor(CachedContext& cache, int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH,
                       AVPixelFormat dstFormat, int flags = SWS_BILINEAR) {
  cache.context = sws_getCachedContext(cache.context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, nullptr,
                                       nullptr, nullptr);
  return cache.context;
}

// NV12 frames are recycled: a frame is held by the pacing loop until a newer
// one replaces it and by the encoder while it encodes, so a handful suffice.
RecyclingPool<VideoFrame>& nv12Frames() {
  static RecyclingPool<VideoFrame> pool(4);
  return pool;
}

}  // namespace

VideoFrameRef PixelTransfer::convertToNV12(const BGRAPixelBuffer& source) {
  if (source.pixels.size() < size_t(source.bytesPerRow) * source.height) return nullptr;
  return convertToNV12(source.pixels.data(), source.bytesPerRow, source.width, source.height, source.captureTime);
}

VideoFrameRef PixelTransfer::convertToNV12(const uint8_t* pixels, uint32_t bytesPerRow, uint32_t sourceWidth,
                                           uint32_t sourceHeight, uint64_t captureTime) {
  const uint32_t width = sourceWidth & ~1u;
  const uint32_t height = sourceHeight & ~1u;
  if (!pixels || width == 0 || height == 0 || bytesPerRow < sourceWidth * 4) return nullptr;
  auto frame = nv12Frames().acquire(
      [&](const VideoFrame& f) { return f.width == width && f.height == height; },
      [&] {
        auto made = std::make_unique<VideoFrame>();
        made->width = width;
        made->height = height;
        made->strideY = width;
        made->strideUV = width;
        made->planeY.resize(size_t(width) * height);
        made->planeUV.resize(size_t(width) * height / 2);
        return made;
      });
  if (!frame) return nullptr;
  frame->captureTime = captureTime;
  NV12Converter::convert(pixels, bytesPerRow, width, height,
                         {frame->planeY.data(), frame->strideY, frame->planeUV.data(), frame->strideUV});
  return frame;
}

bool PixelTransfer::drawScaled(const BGRAPixelBuffer& source, BGRAPixelBuffer& destination, int32_t x, int32_t y,
                               uint32_t drawWidth, uint32_t drawHeight) {
  if (drawWidth == 0 || drawHeight == 0 || source.width == 0 || source.height == 0) return false;
  const BGRAPixelBuffer* scaled = &source;
  std::shared_ptr<BGRAPixelBuffer> temporary;
  if (drawWidth != source.width || drawHeight != source.height) {
    temporary = BGRAPixelBuffer::create(drawWidth, drawHeight);
    if (!temporary) return false;
    thread_local CachedContext cache;
    SwsContext* context = contextFor(cache, int(source.width), int(source.height), AV_PIX_FMT_BGRA, int(drawWidth),
                                     int(drawHeight), AV_PIX_FMT_BGRA);
    if (!context) return false;
    const uint8_t* srcPlanes[1] = {source.pixels.data()};
    const int srcStrides[1] = {int(source.bytesPerRow)};
    uint8_t* dstPlanes[1] = {temporary->pixels.data()};
    const int dstStrides[1] = {int(temporary->bytesPerRow)};
    if (sws_scale(context, srcPlanes, srcStrides, 0, int(source.height), dstPlanes, dstStrides) != int(drawHeight))
      return false;
    scaled = temporary.get();
  }
  const int64_t x0 = std::max<int64_t>(0, x), x1 = std::min<int64_t>(destination.width, int64_t(x) + drawWidth);
  const int64_t y0 = std::max<int64_t>(0, y), y1 = std::min<int64_t>(destination.height, int64_t(y) + drawHeight);
  if (x0 >= x1 || y0 >= y1) return true;
  for (int64_t row = y0; row < y1; ++row) {
    const uint8_t* from = scaled->row(uint32_t(row - y)) + size_t(x0 - x) * 4;
    std::memcpy(destination.row(uint32_t(row)) + size_t(x0) * 4, from, size_t(x1 - x0) * 4);
  }
  return true;
}

}  // namespace crvn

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

// A recycled NV12 frame of that size; its planes hold stale pixels.
std::shared_ptr<VideoFrame> acquireNV12Frame(uint32_t width, uint32_t height, uint64_t captureTime) {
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
  if (frame) frame->captureTime = captureTime;
  return frame;
}

// Copies `picture` to (x, y) of `destination`, the part outside it cut off.
bool copyClipped(const BGRAPixelBuffer& picture, BGRAPixelBuffer& destination, int32_t x, int32_t y) {
  const int64_t x0 = std::max<int64_t>(0, x), x1 = std::min<int64_t>(destination.width, int64_t(x) + picture.width);
  const int64_t y0 = std::max<int64_t>(0, y), y1 = std::min<int64_t>(destination.height, int64_t(y) + picture.height);
  if (x0 >= x1 || y0 >= y1) return true;
  for (int64_t row = y0; row < y1; ++row) {
    const uint8_t* from = picture.row(uint32_t(row - y)) + size_t(x0 - x) * 4;
    std::memcpy(destination.row(uint32_t(row)) + size_t(x0) * 4, from, size_t(x1 - x0) * 4);
  }
  return true;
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
  auto frame = acquireNV12Frame(width, height, captureTime);
  if (!frame) return nullptr;
  NV12Converter::convert(pixels, bytesPerRow, width, height,
                         {frame->planeY.data(), frame->strideY, frame->planeUV.data(), frame->strideUV});
  return frame;
}

VideoFrameRef PixelTransfer::scaleToNV12(const uint8_t* pixels, uint32_t bytesPerRow, uint32_t sourceWidth,
                                         uint32_t sourceHeight, uint32_t frameWidth, uint32_t frameHeight,
                                         int32_t x, int32_t y, uint32_t drawWidth, uint32_t drawHeight,
                                         uint64_t captureTime) {
  const uint32_t width = frameWidth & ~1u, height = frameHeight & ~1u;
  if (!pixels || sourceWidth == 0 || sourceHeight == 0 || bytesPerRow < sourceWidth * 4 || width == 0 ||
      height == 0)
    return nullptr;
  // Chroma comes in 2 x 2 blocks: the picture starts and ends on even lines
  // and columns, inside the frame.
  const uint32_t left = uint32_t(std::clamp<int64_t>(x, 0, width)) & ~1u;
  const uint32_t top = uint32_t(std::clamp<int64_t>(y, 0, height)) & ~1u;
  const uint32_t pictureWidth = std::min(drawWidth, width - left) & ~1u;
  const uint32_t pictureHeight = std::min(drawHeight, height - top) & ~1u;
  if (pictureWidth == 0 || pictureHeight == 0) return nullptr;
  thread_local CachedContext cache;
  // SWS_FULL_CHR_H_INP: the chroma of each source pixel is computed with
  // libswscale's SIMD input routines, then filtered down with the picture.
  SwsContext* context = contextFor(cache, int(sourceWidth), int(sourceHeight), AV_PIX_FMT_BGRA, int(pictureWidth),
                                   int(pictureHeight), AV_PIX_FMT_NV12, SWS_BILINEAR | SWS_FULL_CHR_H_INP);
  if (!context) return nullptr;
  // Full-range BT.709 on both sides (RGB is full range by nature), as the
  // converter of unscaled frames.
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(context, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
  auto frame = acquireNV12Frame(width, height, captureTime);
  if (!frame) return nullptr;
  // Black around the picture: Y 0, Cb = Cr = 128.
  auto fill = [&](uint32_t row0, uint32_t row1, uint32_t column0, uint32_t column1) {
    if (row0 >= row1 || column0 >= column1) return;
    for (uint32_t row = row0; row < row1; ++row)
      std::memset(frame->planeY.data() + size_t(row) * frame->strideY + column0, 0, column1 - column0);
    for (uint32_t row = row0 / 2; row < row1 / 2; ++row)
      std::memset(frame->planeUV.data() + size_t(row) * frame->strideUV + column0, 128, column1 - column0);
  };
  fill(0, top, 0, width);
  fill(top + pictureHeight, height, 0, width);
  fill(top, top + pictureHeight, 0, left);
  fill(top, top + pictureHeight, left + pictureWidth, width);
  const uint8_t* srcPlanes[1] = {pixels};
  const int srcStrides[1] = {int(bytesPerRow)};
  uint8_t* dstPlanes[2] = {frame->planeY.data() + size_t(top) * frame->strideY + left,
                           frame->planeUV.data() + size_t(top / 2) * frame->strideUV + left};
  const int dstStrides[2] = {int(frame->strideY), int(frame->strideUV)};
  if (sws_scale(context, srcPlanes, srcStrides, 0, int(sourceHeight), dstPlanes, dstStrides) != int(pictureHeight))
    return nullptr;
  return frame;
}

bool PixelTransfer::drawScaled(const BGRAPixelBuffer& source, BGRAPixelBuffer& destination, int32_t x, int32_t y,
                               uint32_t drawWidth, uint32_t drawHeight) {
  if (drawWidth == 0 || drawHeight == 0 || source.width == 0 || source.height == 0) return false;
  const bool inside = x >= 0 && y >= 0 && int64_t(x) + drawWidth <= destination.width &&
                      int64_t(y) + drawHeight <= destination.height;
  if (drawWidth == source.width && drawHeight == source.height) return copyClipped(source, destination, x, y);
  // Scaled straight into the destination when it takes the whole picture; a
  // picture that is cut is scaled aside first.
  std::shared_ptr<BGRAPixelBuffer> temporary;
  if (!inside) {
    temporary = BGRAPixelBuffer::create(drawWidth, drawHeight);
    if (!temporary) return false;
  }
  thread_local CachedContext cache;
  SwsContext* context = contextFor(cache, int(source.width), int(source.height), AV_PIX_FMT_BGRA, int(drawWidth),
                                   int(drawHeight), AV_PIX_FMT_BGRA);
  if (!context) return false;
  const uint8_t* srcPlanes[1] = {source.pixels.data()};
  const int srcStrides[1] = {int(source.bytesPerRow)};
  uint8_t* dstPlanes[1] = {inside ? destination.row(uint32_t(y)) + size_t(x) * 4 : temporary->pixels.data()};
  const int dstStrides[1] = {int(inside ? destination.bytesPerRow : temporary->bytesPerRow)};
  if (sws_scale(context, srcPlanes, srcStrides, 0, int(source.height), dstPlanes, dstStrides) != int(drawHeight))
    return false;
  return inside || copyClipped(*temporary, destination, x, y);
}

}  // namespace crvn

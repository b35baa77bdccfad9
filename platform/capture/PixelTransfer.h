#pragma once

#include <cstdint>
#include <memory>

#include "platform/capture/BGRAPixelBuffer.h"
#include "platform/capture/VideoFrame.h"

namespace crvn {

// Pixel conversions: to NV12 with NV12Converter, scaling through libswscale
// (its contexts kept per thread and reused while the sizes stay the same).
class PixelTransfer {
 public:
  // NV12 full range (BT.709) of the same size; none on failure. Odd sizes
  // are cut down to even ones.
  static VideoFrameRef convertToNV12(const BGRAPixelBuffer& source);
  // The same from BGRA pixels in memory (alpha ignored), rows of bytesPerRow
  // bytes; the frame carries `captureTime`.
  static VideoFrameRef convertToNV12(const uint8_t* pixels, uint32_t bytesPerRow, uint32_t width, uint32_t height,
                                     uint64_t captureTime);
  // BGRA pixels (alpha ignored) scaled to drawWidth x drawHeight at (x, y)
  // of a width x height NV12 frame on black, in one pass without an
  // intermediate picture; the rectangle is cut to even numbers and to the
  // frame. None on failure.
  static VideoFrameRef scaleToNV12(const uint8_t* pixels, uint32_t bytesPerRow, uint32_t sourceWidth,
                                   uint32_t sourceHeight, uint32_t width, uint32_t height, int32_t x, int32_t y,
                                   uint32_t drawWidth, uint32_t drawHeight, uint64_t captureTime);
  // Draws `source` scaled to drawWidth x drawHeight at (x, y) of
  // `destination`; the part outside the destination is clipped. False on
  // failure.
  static bool drawScaled(const BGRAPixelBuffer& source, BGRAPixelBuffer& destination, int32_t x, int32_t y,
                         uint32_t drawWidth, uint32_t drawHeight);
};

}  // namespace crvn

#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace crvn {

// A picture of 32-bit pixels in memory order B, G, R, A (opaque), rows of
// bytesPerRow bytes.
struct BGRAPixelBuffer {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytesPerRow = 0;
  std::vector<uint8_t> pixels;
  // Host clock (CLOCK_MONOTONIC) ns when the picture was taken.
  uint64_t captureTime = 0;

  // A width x height picture filled with opaque black; none for a size that
  // does not fit().
  static std::shared_ptr<BGRAPixelBuffer> create(uint32_t width, uint32_t height);
  // False for an empty or oversized size (above 16384 on a side).
  static bool fits(uint32_t width, uint32_t height);
  uint8_t* row(uint32_t y) { return pixels.data() + size_t(y) * bytesPerRow; }
  const uint8_t* row(uint32_t y) const { return pixels.data() + size_t(y) * bytesPerRow; }
  // Fills everything outside the rectangle (cut to the picture) with opaque black.
  void fillBlackOutside(int32_t x, int32_t y, uint32_t rectWidth, uint32_t rectHeight);
};

}  // namespace crvn

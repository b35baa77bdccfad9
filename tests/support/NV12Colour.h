#pragma once

#include <cmath>
#include <cstdint>

#include "platform/capture/VideoFrame.h"

namespace crvn::test {

struct YCbCr {
  int y = 0;
  int cb = 0;
  int cr = 0;
};

// Full-range BT.709 values of an RGB colour, as the capture layer converts.
inline YCbCr expectedNV12(int r, int g, int b) {
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  auto clamp = [](double v) { return int(std::lround(std::fmin(255.0, std::fmax(0.0, v)))); };
  return {clamp(y), clamp((b - y) / 1.8556 + 128.0), clamp((r - y) / 1.5748 + 128.0)};
}

// The colour of one pixel of an NV12 frame.
inline YCbCr sampleNV12(const VideoFrame& frame, uint32_t x, uint32_t y) {
  const uint8_t* uv = frame.planeUV.data() + size_t(y / 2) * frame.strideUV + (x & ~1u);
  return {frame.planeY[size_t(y) * frame.strideY + x], uv[0], uv[1]};
}

inline bool closeTo(const YCbCr& a, const YCbCr& b, int tolerance = 3) {
  return std::abs(a.y - b.y) <= tolerance && std::abs(a.cb - b.cb) <= tolerance && std::abs(a.cr - b.cr) <= tolerance;
}

}  // namespace crvn::test

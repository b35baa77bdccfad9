#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace crvn {

// One captured picture in 4:2:0 bi-planar full-range YUV (NV12): a Y plane of
// width x height bytes, then an interleaved CbCr plane of half height.
// Frames are handed between queues by shared_ptr and never modified once
// delivered.
struct VideoFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t strideY = 0;
  uint32_t strideUV = 0;
  std::vector<uint8_t> planeY;
  std::vector<uint8_t> planeUV;
  // Capture time: host clock (CLOCK_MONOTONIC) nanoseconds.
  uint64_t captureTime = 0;
};

using VideoFrameRef = std::shared_ptr<const VideoFrame>;

}  // namespace crvn

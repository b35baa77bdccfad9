#pragma once

#include <cstdint>
#include <vector>

namespace crvn {

// One record of the CMAF stream as the muxer hands it to the pull.
struct CMAFFragment {
  static constexpr int64_t kKeyFrameFlag = 1 << 0;
  static constexpr int64_t kInitializationSegmentFlag = 1 << 2;

  std::vector<uint8_t> data;
  int64_t startCTS = 0;        // decode time of the video fragment, 1/1,000,000 s
  int64_t duration = 0;        // the video track's duration so far, same units
  int64_t sequenceNumber = 0;  // fragments written so far
  int64_t flags = 0;
  // The video of the record begins with a key frame (a decoder can start here).
  bool startsWithKeyFrame = false;
};

}  // namespace crvn

#pragma once

#include <cstdint>

namespace crvn {

// Data-rate limits of the hardware encoder, bytes per second. The minimums are
// filled up with filler data: the first while the television plays, the
// second otherwise.
struct DataRateSettings {
  uint64_t maxBytesPerSecond = 0;
  uint64_t minBytesPerSecond = 0;
  uint64_t minBytesPerSecondWhenNotPlaying = 0;
};

// Rate control of the software encoder.
struct X264RateSettings {
  bool intraRefresh = false;
  bool useCRF = false;
  uint32_t vbvBufferSize = 0;  // kbit
  uint32_t bitrateFactor = 0;
};

// The stream settings of one mirroring, passed by value to the encoders, the
// CMAF muxer and the capture engine.
struct VideoSettings {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t framesPerSecond = 30;
  uint32_t maxKeyFrameInterval = 0;        // frames; 0 leaves the encoder's default
  double playbackAccelerationMargin = -1.0;  // seconds; negative: latency control off
  double bufferDurationAccelerationMargin = -1.0;  // seconds; negative: off
  DataRateSettings dataRateVT;
  X264RateSettings dataRateX264;
  uint64_t maxPlaybackAccelerationSec = 4;
};

// One of the four adaptive quality tiers.
struct AdaptiveSettingsTier {
  DataRateSettings dataRate;
  double playbackAccelerationMargin = 0;  // seconds
};

}  // namespace crvn

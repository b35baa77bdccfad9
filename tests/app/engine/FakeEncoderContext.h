#pragma once

#include <mutex>
#include <vector>

#include "app/engine/DataChunk.h"
#include "app/engine/FFmpegfMuxer.h"
#include "app/engine/H264EncoderContext.h"

namespace crvn::test {

// The mirroring as an encoder sees it: a start time, an optional muxer, and
// a record of the MPEG-TS units it was given.
class FakeEncoderContext final : public H264EncoderContext {
 public:
  uint64_t startPlaybackTime() const override { return start; }
  uint64_t playbackAccelerationAccumulatedTime() const override { return accumulated; }
  std::shared_ptr<FFmpegMuxer> ffmpegMuxer() const override { return muxer; }
  bool isPlaying() const override { return playing; }
  bool pushMPEG2TSVideoFrame(std::vector<uint8_t> bytes, uint64_t captureTime, uint64_t pts,
                             bool isNewHLSSegment) override {
    std::scoped_lock lock(mutex);
    units.push_back(DataChunk{std::move(bytes), captureTime, pts, isNewHLSSegment});
    return true;
  }

  uint64_t start = 0;
  uint64_t accumulated = 0;
  bool playing = true;
  std::shared_ptr<FFmpegMuxer> muxer;
  std::mutex mutex;
  std::vector<DataChunk> units;
};

}  // namespace crvn::test

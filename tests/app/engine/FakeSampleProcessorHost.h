#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "app/engine/AudioManagerHost.h"
#include "app/engine/DataChunk.h"
#include "app/engine/FFmpegfMuxer.h"
#include "app/engine/SampleProcessorHost.h"

namespace crvn::test {

// The mirroring engine as a sample processor sees it: a display of a chosen
// size, an MPEG-TS packetizer that records the access units it gets (or a CMAF
// muxer slot), and settable engine values.
class FakeSampleProcessorHost final : public SampleProcessorHost {
 public:
  // Nothing receives audio.
  struct MutedAudio final : AudioManagerHost {
    std::shared_ptr<AudioDataChunkReceiver> ffmpegMuxer() const override { return nullptr; }
    std::shared_ptr<AudioDataChunkReceiver> mpeg2tsEncoder() const override { return nullptr; }
    std::optional<AudioPlaybackTimes> sampleProcessorTimes() const override { return std::nullopt; }
  };

  void defineTargetStreamResolution() override {}
  uint32_t capturedDisplayID() const override { return 0; }
  int64_t capturedWindowNumber() const override {
    if (whenAskedForTheWindow) whenAskedForTheWindow();
    return windowNumber;
  }
  double mirroringDuration() const override { return duration; }
  int currentState() const override { return 3; }
  std::shared_ptr<FFmpegMuxer> currentFfmpegMuxer() const override {
    std::scoped_lock lock(mutex);
    return muxer;
  }
  void setFfmpegMuxer(std::shared_ptr<FFmpegMuxer> m, const SampleProcessor*) override {
    std::scoped_lock lock(mutex);
    muxer = std::move(m);
  }
  std::weak_ptr<AudioManagerHost> audioManagerHost() const override { return audio; }
  bool isSystemAudioEnabled() const override { return true; }
  bool isPlaying() const override { return true; }
  FrameSize rawFrameResolutionForDisplay(uint32_t, bool) const override { return rawSize; }
  VideoFrameRef currentWindowScreenshotInYUV(bool) override { return nullptr; }
  std::optional<MPEG2TSBacklog> mpeg2tsBacklog() const override {
    if (!hasPacketizer) return std::nullopt;
    return backlog;
  }
  void setMPEG2TSPlaybackTimes(uint64_t, uint64_t) override {}
  bool pushMPEG2TSVideoFrame(std::vector<uint8_t> bytes, uint64_t captureTime, uint64_t pts,
                             bool isNewHLSSegment) override {
    std::scoped_lock lock(mutex);
    units.push_back(DataChunk{std::move(bytes), captureTime, pts, isNewHLSSegment});
    return true;
  }

  size_t unitCount() const {
    std::scoped_lock lock(mutex);
    return units.size();
  }
  std::vector<DataChunk> takeUnits() {
    std::scoped_lock lock(mutex);
    return std::move(units);
  }

  FrameSize rawSize{640, 360};
  int64_t windowNumber = -1;
  // Runs on the asking thread, before the answer.
  std::function<void()> whenAskedForTheWindow;
  double duration = 0;
  bool hasPacketizer = true;
  MPEG2TSBacklog backlog;
  std::shared_ptr<MutedAudio> audio = std::make_shared<MutedAudio>();

 private:
  mutable std::mutex mutex;
  std::shared_ptr<FFmpegMuxer> muxer;
  std::vector<DataChunk> units;
};

}  // namespace crvn::test

#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "app/engine/AudioManagerHost.h"
#include "app/engine/CaptureEngineHost.h"
#include "app/engine/FFmpegfMuxer.h"
#include "app/engine/SampleProcessor.h"
#include "app/engine/SampleProcessorHost.h"

namespace crvn::bench {

// The mirroring engine's part in the benchmark: one display captured for a
// Cast device, the muxer held for the puller, and
// a count of the frames the capture hands over. The sound is the audio
// manager's silent AAC (the muxer of a software-encoded stream waits for
// audio before it muxes video).
class BenchHost final : public SampleProcessorHost, public CaptureEngineHost, public AudioManagerHost {
 public:
  explicit BenchHost(uint32_t displayID) : displayID(displayID) {}

  void setSampleProcessor(std::shared_ptr<SampleProcessor> processor);
  uint64_t framesCaptured() const { return counter->frames; }

  // SampleProcessorHost
  void defineTargetStreamResolution() override {}
  uint32_t capturedDisplayID() const override { return displayID; }
  int64_t capturedWindowNumber() const override { return -1; }
  double mirroringDuration() const override { return 0; }
  int currentState() const override { return 3; }
  std::shared_ptr<FFmpegMuxer> currentFfmpegMuxer() const override;
  void setFfmpegMuxer(std::shared_ptr<FFmpegMuxer> muxer, const SampleProcessor* processor) override;
  std::weak_ptr<AudioManagerHost> audioManagerHost() const override { return self; }
  bool isSystemAudioEnabled() const override { return false; }
  bool isPlaying() const override { return true; }
  FrameSize rawFrameResolutionForDisplay(uint32_t display, bool usingX264Encoder) const override;
  VideoFrameRef currentWindowScreenshotInYUV(bool) override { return nullptr; }
  std::optional<MPEG2TSBacklog> mpeg2tsBacklog() const override { return std::nullopt; }
  void setMPEG2TSPlaybackTimes(uint64_t, uint64_t) override {}
  bool pushMPEG2TSVideoFrame(std::vector<uint8_t>, uint64_t, uint64_t, bool) override { return false; }

  // CaptureEngineHost
  std::shared_ptr<WindowIdentity> capturedWindow() const override { return nullptr; }
  WindowSource capturedWindowSource() const override { return {capturedWindowNumber(), nullptr}; }
  std::shared_ptr<CaptureSampleProcessor> sampleProcessor() const override;
  void stopMirroringWithCompletionBlock(std::function<void()> completion) override { completion(); }

  // AudioManagerHost
  std::shared_ptr<AudioDataChunkReceiver> ffmpegMuxer() const override;
  std::shared_ptr<AudioDataChunkReceiver> mpeg2tsEncoder() const override { return nullptr; }
  std::optional<AudioPlaybackTimes> sampleProcessorTimes() const override;

  std::weak_ptr<BenchHost> self;

 private:
  // Counts the frames on their way to the sample processor.
  struct CountingProcessor final : CaptureSampleProcessor {
    std::shared_ptr<SampleProcessor> target;
    std::atomic<uint64_t> frames{0};
    VideoSettings videoSettings() const override { return target->videoSettings(); }
    bool isUsingX264Encoder() const override { return target->isUsingX264Encoder(); }
    void updateCurrentVideoFrame(VideoFrameRef frame, uint32_t orientation) override {
      ++frames;
      target->updateCurrentVideoFrame(std::move(frame), orientation);
    }
    void deliverAudioSample(const AudioSampleBuffer& sample) override { target->deliverAudioSample(sample); }
  };

  const uint32_t displayID;
  mutable std::mutex mutex;
  std::shared_ptr<FFmpegMuxer> muxer;
  std::shared_ptr<CountingProcessor> counter = std::make_shared<CountingProcessor>();
};

}  // namespace crvn::bench

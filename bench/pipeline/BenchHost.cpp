#include "bench/pipeline/BenchHost.h"

#include "app/engine/CaptureEngine.h"

namespace crvn::bench {

void BenchHost::setSampleProcessor(std::shared_ptr<SampleProcessor> processor) { counter->target = std::move(processor); }

std::shared_ptr<FFmpegMuxer> BenchHost::currentFfmpegMuxer() const {
  std::scoped_lock lock(mutex);
  return muxer;
}

void BenchHost::setFfmpegMuxer(std::shared_ptr<FFmpegMuxer> m, const SampleProcessor*) {
  std::scoped_lock lock(mutex);
  muxer = std::move(m);
}

FrameSize BenchHost::rawFrameResolutionForDisplay(uint32_t display, bool usingX264Encoder) const {
  return CaptureEngine::rawFrameResolutionForDisplay(display, usingX264Encoder);
}

std::shared_ptr<CaptureSampleProcessor> BenchHost::sampleProcessor() const {
  return counter->target ? counter : nullptr;
}

std::shared_ptr<AudioDataChunkReceiver> BenchHost::ffmpegMuxer() const {
  return currentFfmpegMuxer();
}

std::optional<AudioPlaybackTimes> BenchHost::sampleProcessorTimes() const {
  auto processor = counter->target;
  if (!processor) return std::nullopt;
  return AudioPlaybackTimes{processor->startPlaybackTime(), processor->playbackAccelerationAccumulatedTime()};
}

}  // namespace crvn::bench

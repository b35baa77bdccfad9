#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "app/engine/AudioManager.h"
#include "app/engine/AudioManagerHost.h"
#include "app/engine/CaptureEngineHost.h"
#include "app/engine/SampleProcessorControl.h"
#include "platform/capture/WindowIdentity.h"
#include "platform/capture/WindowList.h"

namespace crvn::capturetest {

// Points the program's resources at the source tree's folder.
inline void useSourceResources() {
  if (const char* source = getenv("CRVN_SOURCE_DIR"))
    setenv("CRVN_RESOURCE_DIR", (std::filesystem::path(source) / "resources").c_str(), 1);
}

// A packager's audio input that records every chunk.
class RecordingReceiver final : public AudioDataChunkReceiver {
 public:
  struct Chunk {
    std::vector<uint8_t> frame;
    uint64_t captureTime = 0;
    uint64_t pts = 0;
    AudioFormatDescription format;
  };
  void pushAudioDataChunk(std::vector<uint8_t> frame, uint64_t captureTime, uint64_t pts,
                          const AudioFormatDescription& formatDescription) override {
    std::lock_guard lock(mutex);
    chunks.push_back({std::move(frame), captureTime, pts, formatDescription});
    changed.notify_all();
  }
  std::vector<Chunk> snapshot() {
    std::lock_guard lock(mutex);
    return chunks;
  }
  bool waitFor(size_t count, std::chrono::seconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return chunks.size() >= count; });
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Chunk> chunks;
};

// The mirroring engine as the audio manager sees it.
class FakeAudioHost final : public AudioManagerHost {
 public:
  std::shared_ptr<AudioDataChunkReceiver> ffmpegMuxer() const override {
    std::lock_guard lock(mutex);
    return muxer;
  }
  std::shared_ptr<AudioDataChunkReceiver> mpeg2tsEncoder() const override {
    std::lock_guard lock(mutex);
    return ts;
  }
  std::optional<AudioPlaybackTimes> sampleProcessorTimes() const override {
    std::lock_guard lock(mutex);
    return times;
  }
  void set(std::shared_ptr<AudioDataChunkReceiver> newMuxer, std::shared_ptr<AudioDataChunkReceiver> newTs,
           std::optional<AudioPlaybackTimes> newTimes) {
    std::lock_guard lock(mutex);
    muxer = std::move(newMuxer);
    ts = std::move(newTs);
    times = newTimes;
  }

 private:
  mutable std::mutex mutex;
  std::shared_ptr<AudioDataChunkReceiver> muxer;
  std::shared_ptr<AudioDataChunkReceiver> ts;
  std::optional<AudioPlaybackTimes> times;
};

// The sample processor as the capture engine and the windows see it;
// captured audio goes on to an audio manager when one is set.
class FakeSampleProcessor final : public CaptureSampleProcessor, public SampleProcessorControl {
 public:
  explicit FakeSampleProcessor(VideoSettings settings, bool x264 = false) : settings(settings), x264(x264) {}
  VideoSettings videoSettings() const override { return settings; }
  bool isUsingX264Encoder() const override { return x264; }
  void updateCurrentVideoFrame(VideoFrameRef frame, uint32_t orientation) override {
    std::lock_guard lock(mutex);
    frames.push_back(std::move(frame));
    orientations.push_back(orientation);
    changed.notify_all();
  }
  void deliverAudioSample(const AudioSampleBuffer& sample) override {
    std::shared_ptr<AudioManager> manager;
    {
      std::lock_guard lock(mutex);
      ++audioSamples;
      manager = audioManager;
      changed.notify_all();
    }
    if (manager) manager->deliverAudioSample(sample);
  }
  bool waitForFrames(size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return frames.size() >= count; });
  }
  size_t frameCount() {
    std::lock_guard lock(mutex);
    return frames.size();
  }
  VideoFrameRef lastFrame() {
    std::lock_guard lock(mutex);
    return frames.empty() ? nullptr : frames.back();
  }
  void setAudioManager(std::shared_ptr<AudioManager> manager) {
    std::lock_guard lock(mutex);
    audioManager = std::move(manager);
  }
  size_t audioSampleCount() {
    std::lock_guard lock(mutex);
    return audioSamples;
  }
  void increaseAccelerationMarginBy(double seconds) override {
    std::lock_guard lock(mutex);
    marginChanges.push_back(seconds);
  }
  void restartAudio() override {
    std::lock_guard lock(mutex);
    ++audioRestarts;
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<VideoFrameRef> frames;
  std::vector<uint32_t> orientations;
  size_t audioSamples = 0;
  std::vector<double> marginChanges;
  int audioRestarts = 0;

 private:
  VideoSettings settings;
  bool x264;
  std::shared_ptr<AudioManager> audioManager;
};

// The mirroring engine as the capture engine sees it. A stop request runs
// its completion at once (after the teardown, which has nothing to do here).
class FakeCaptureHost final : public CaptureEngineHost {
 public:
  uint32_t capturedDisplayID() const override { return displayID; }
  int64_t capturedWindowNumber() const override { return windowNumber; }
  std::shared_ptr<WindowIdentity> capturedWindow() const override {
    std::lock_guard lock(pickedLock);
    return picked;
  }
  WindowSource capturedWindowSource() const override {
    std::lock_guard lock(pickedLock);
    return {windowNumber, picked};
  }
  // The user picks the window: it becomes the source.
  void pick(const WindowInfo& window) {
    auto identity = WindowIdentity::watch(window);
    std::lock_guard lock(pickedLock);
    picked = std::move(identity);
    windowNumber = window.windowNumber;
  }
  std::shared_ptr<CaptureSampleProcessor> sampleProcessor() const override { return processor; }
  void stopMirroringWithCompletionBlock(std::function<void()> completion) override {
    ++stopRequests;
    if (completion) completion();
  }

  std::atomic<uint32_t> displayID{0};
  std::atomic<int64_t> windowNumber{-1};
  std::shared_ptr<CaptureSampleProcessor> processor;
  std::atomic<int> stopRequests{0};
  mutable std::mutex pickedLock;
  std::shared_ptr<WindowIdentity> picked;
};

}  // namespace crvn::capturetest

#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/audio/AudioSampleBuffer.h"
#include "platform/audio/SoundServerState.h"

namespace crvn {

class DispatchQueue;

// Records one capture device (a PulseAudio source) as 44.1 kHz stereo PCM,
// encodes it to AAC LC in packets of 1024 samples per channel and hands each
// packet, as an AudioSampleBuffer stamped with the host time of its first
// sample, to the output handler on the output queue. A session without an
// input runs and delivers nothing.
class AudioCaptureSession {
 public:
  using OutputHandler = std::function<void(const AudioSampleBuffer&)>;
  using DropHandler = std::function<void()>;
  // A recording that ended without a stop, or never began: the sound server
  // did not take its connection (the state tells how), or (running) it did
  // and the input could not be recorded. On the recording's thread.
  using FailureHandler = std::function<void(SoundServerState state)>;

  static constexpr int kSampleRate = 44100;
  static constexpr int kChannels = 2;
  static constexpr int64_t kBitRate = 128000;
  // Buffers handed to the queue and not yet handled; beyond this a new one is
  // dropped (and the drop handler told).
  static constexpr uint32_t kMaxQueuedBuffers = 64;

  AudioCaptureSession() = default;
  ~AudioCaptureSession();
  AudioCaptureSession(const AudioCaptureSession&) = delete;
  AudioCaptureSession& operator=(const AudioCaptureSession&) = delete;

  void setInput(std::optional<std::string> sourceName) { input = std::move(sourceName); }
  void removeInput() { input.reset(); }
  // Sets the data output; false when the AAC encoder cannot be opened.
  bool setOutput(std::shared_ptr<DispatchQueue> queue, OutputHandler output, DropHandler dropped);
  void removeOutput();
  // Set before startRunning.
  void setFailureHandler(FailureHandler failed) { failureHandler = std::move(failed); }

  // Starts recording the input (when there is one). False without an output
  // or when already running.
  bool startRunning();
  // Ends recording; no buffer is handed to the queue afterwards. Idempotent.
  void stopRunning();
  bool isRunning() const { return running; }

 private:
  void run(std::string sourceName);

  std::optional<std::string> input;
  std::shared_ptr<DispatchQueue> outputQueue;
  OutputHandler outputHandler;
  DropHandler dropHandler;
  FailureHandler failureHandler;
  std::thread worker;
  std::atomic<bool> running{false};
  std::shared_ptr<std::atomic<bool>> stopRequested = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<uint32_t>> queuedBuffers = std::make_shared<std::atomic<uint32_t>>(0);
};

}  // namespace crvn

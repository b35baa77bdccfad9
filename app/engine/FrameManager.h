#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "app/engine/DataChunk.h"

namespace crvn {

// The two first-in first-out queues of an MPEG-TS mirroring: H.264 access
// units and ADTS frames. One mutex per queue; the counters and fronts are
// written under it and read by other threads without it.
class FrameManager {
 public:
  static constexpr const char* kClassName = "FrameManager";

  FrameManager() = default;
  ~FrameManager();
  FrameManager(const FrameManager&) = delete;
  FrameManager& operator=(const FrameManager&) = delete;

  void pushVideoFrame(std::vector<uint8_t> data, uint64_t captureTime, uint64_t pts, bool isNewHLSSegment);
  void pushAudioDataChunk(std::vector<uint8_t> data, uint64_t captureTime, uint64_t pts);
  std::optional<DataChunk> popVideoFrame();
  std::optional<DataChunk> popAudioDataChunk();

  // Empties both queues (video mutex before audio mutex) and refuses every
  // later push and pop; destruction does it too.
  void terminate();

  uint64_t videoFrontCaptureTime() const { return _videoFrontCaptureTime; }
  uint64_t audioFrontCaptureTime() const { return _audioFrontCaptureTime; }
  bool videoFrontIsNewHLSSegment() const { return _videoFrontIsNewHLSSegment; }
  uint64_t videoChunkCount() const { return _videoChunkCount; }
  uint64_t audioChunkCount() const { return _audioChunkCount; }
  uint64_t bufferedVideoBytes() const { return _bufferedVideoBytes; }
  uint64_t bufferedAudioBytes() const { return _bufferedAudioBytes; }

 private:
  void refreshVideoFront();
  void refreshAudioFront();

  std::deque<DataChunk> videoChunks;
  std::deque<DataChunk> audioChunks;
  std::mutex videoMutex;
  std::mutex audioMutex;
  bool isTerminated = false;  // written under both mutexes
  std::atomic<uint64_t> _videoFrontCaptureTime{0};
  std::atomic<uint64_t> _audioFrontCaptureTime{0};
  std::atomic<bool> _videoFrontIsNewHLSSegment{false};
  std::atomic<uint64_t> _videoChunkCount{0};
  std::atomic<uint64_t> _audioChunkCount{0};
  std::atomic<uint64_t> _bufferedVideoBytes{0};
  std::atomic<uint64_t> _bufferedAudioBytes{0};
};

}  // namespace crvn

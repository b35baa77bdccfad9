#include "app/engine/FrameManager.h"

#include <cassert>

namespace crvn {

FrameManager::~FrameManager() { terminate(); }

void FrameManager::terminate() {
  std::scoped_lock videoLock(videoMutex);
  std::scoped_lock audioLock(audioMutex);
  videoChunks.clear();
  audioChunks.clear();
  _bufferedVideoBytes = 0;
  _bufferedAudioBytes = 0;
  refreshVideoFront();
  refreshAudioFront();
  isTerminated = true;
}

void FrameManager::pushVideoFrame(std::vector<uint8_t> data, uint64_t captureTime, uint64_t pts,
                                  bool isNewHLSSegment) {
  std::scoped_lock lock(videoMutex);
  if (isTerminated) return;
  const uint64_t size = data.size();
  videoChunks.push_back(DataChunk{std::move(data), captureTime, pts, isNewHLSSegment});
  _bufferedVideoBytes += size;
  refreshVideoFront();
}

void FrameManager::pushAudioDataChunk(std::vector<uint8_t> data, uint64_t captureTime, uint64_t pts) {
  std::scoped_lock lock(audioMutex);
  if (isTerminated) return;
  const uint64_t size = data.size();
  audioChunks.push_back(DataChunk{std::move(data), captureTime, pts, false});
  _bufferedAudioBytes += size;
  refreshAudioFront();
}

std::optional<DataChunk> FrameManager::popVideoFrame() {
  std::scoped_lock lock(videoMutex);
  if (isTerminated || videoChunks.empty()) return std::nullopt;
  DataChunk dataChunk = std::move(videoChunks.front());
  videoChunks.pop_front();
  assert(_bufferedVideoBytes >= dataChunk.size() && "bufferedVideoBytes >= dataChunk->size");
  _bufferedVideoBytes -= dataChunk.size();
  refreshVideoFront();
  return dataChunk;
}

std::optional<DataChunk> FrameManager::popAudioDataChunk() {
  std::scoped_lock lock(audioMutex);
  if (isTerminated || audioChunks.empty()) return std::nullopt;
  DataChunk dataChunk = std::move(audioChunks.front());
  audioChunks.pop_front();
  assert(_bufferedAudioBytes >= dataChunk.size() && "bufferedAudioBytes >= dataChunk->size");
  _bufferedAudioBytes -= dataChunk.size();
  refreshAudioFront();
  return dataChunk;
}

void FrameManager::refreshVideoFront() {
  _videoChunkCount = videoChunks.size();
  _videoFrontCaptureTime = videoChunks.empty() ? 0 : videoChunks.front().captureTime;
  _videoFrontIsNewHLSSegment = videoChunks.empty() ? false : videoChunks.front().isNewHLSSegment;
}

void FrameManager::refreshAudioFront() {
  _audioChunkCount = audioChunks.size();
  _audioFrontCaptureTime = audioChunks.empty() ? 0 : audioChunks.front().captureTime;
}

}  // namespace crvn

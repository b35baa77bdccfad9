#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/audio/AudioSampleBuffer.h"

namespace crvn {

// A packager's audio input: the CMAF muxer's pushAudioDataChunk, or the audio
// queue of the MPEG-TS packetizer's frame manager (which ignores the format
// description). `frame` is one ADTS frame; its ownership passes over.
class AudioDataChunkReceiver {
 public:
  virtual ~AudioDataChunkReceiver() = default;
  virtual void pushAudioDataChunk(std::vector<uint8_t> frame, uint64_t captureTime, uint64_t pts,
                                  const AudioFormatDescription& formatDescription) = 0;
};

// The sample processor's stream times, host clock ns.
struct AudioPlaybackTimes {
  uint64_t startPlaybackTime = 0;  // 0 until the first frame
  uint64_t playbackAccelerationAccumulatedTime = 0;
};

// What the audio manager uses of the mirroring engine. The mirroring engine
// implements it; each call may come from the capture engine's audio queue or
// the audio manager's queue.
class AudioManagerHost {
 public:
  virtual ~AudioManagerHost() = default;
  // The engine's CMAF muxer, or none.
  virtual std::shared_ptr<AudioDataChunkReceiver> ffmpegMuxer() const = 0;
  // The audio input of the MPEG-TS data provider's packetizer, or none.
  virtual std::shared_ptr<AudioDataChunkReceiver> mpeg2tsEncoder() const = 0;
  // The sample processor's times, or none without a sample processor.
  virtual std::optional<AudioPlaybackTimes> sampleProcessorTimes() const = 0;
};

}  // namespace crvn

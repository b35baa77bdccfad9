#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/AudioSampleBuffer.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace crvn {

// AAC LC through libavcodec's AAC encoder: interleaved signed 16-bit PCM in,
// raw AAC packets of 1024 samples per channel out (no ADTS header).
class AacEncoder {
 public:
  // None when the encoder cannot be opened.
  static std::unique_ptr<AacEncoder> create(int sampleRate, int channels, int64_t bitRate);
  ~AacEncoder();
  AacEncoder(const AacEncoder&) = delete;
  AacEncoder& operator=(const AacEncoder&) = delete;

  static constexpr uint32_t kFramesPerPacket = 1024;

  struct Packet {
    std::vector<uint8_t> data;
    // Index of the packet's first sample in the input (negative for the
    // encoder's priming packet).
    int64_t firstSample = 0;
  };

  // Encodes one packet's worth of PCM (kFramesPerPacket x channels samples).
  // Answers the packets the encoder gave back (it lags by a packet or two).
  std::vector<Packet> encode(const int16_t* interleaved);
  const AudioFormatDescription& formatDescription() const { return format; }

 private:
  AacEncoder() = default;
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  AudioFormatDescription format;
  int64_t nextPts = 0;
};

}  // namespace crvn

#pragma once

#include <cstdint>
#include <vector>

namespace crvn {

// The format of the data in an audio sample buffer.
enum class AudioFormatID : uint32_t {
  MPEG4AAC = 0x61616320,   // 'aac ': raw AAC packets (no ADTS header)
  LinearPCM = 0x6c70636d,  // 'lpcm'
};

// What a decoder needs to know of an AAC stream: the stream description and
// the AudioSpecificConfig (ISO/IEC 14496-3) of the encoder.
struct AudioFormatDescription {
  AudioFormatID formatID = AudioFormatID::MPEG4AAC;
  double sampleRate = 44100.0;
  uint32_t channels = 2;
  uint32_t framesPerPacket = 1024;
  std::vector<uint8_t> audioSpecificConfig;
};

// One buffer of captured audio as the capture session hands it on: for AAC
// exactly one raw AAC-LC packet of 1024 samples per channel.
struct AudioSampleBuffer {
  AudioFormatDescription format;
  std::vector<uint8_t> data;
  uint64_t presentationTime = 0;  // host clock (CLOCK_MONOTONIC) ns of the first sample
  bool dataReady = true;
};

}  // namespace crvn

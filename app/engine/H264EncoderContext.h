#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace crvn {

class FFmpegMuxer;

// What an encoder reads of the mirroring that owns it: the stream's start and
// accumulated acceleration (for presentation times), the CMAF muxer when one
// exists, the television's transport state, and the MPEG-TS packetizer that
// takes access units when the device does not take CMAF.
class H264EncoderContext {
 public:
  virtual ~H264EncoderContext() = default;
  virtual uint64_t startPlaybackTime() const = 0;
  virtual uint64_t playbackAccelerationAccumulatedTime() const = 0;
  virtual std::shared_ptr<FFmpegMuxer> ffmpegMuxer() const = 0;
  // The television reports Playing.
  virtual bool isPlaying() const = 0;
  // Queues one access unit with the packetizer and, unless the device takes
  // HLS, lets it write its packets. False when there is no packetizer.
  virtual bool pushMPEG2TSVideoFrame(std::vector<uint8_t> bytes, uint64_t captureTime, uint64_t pts,
                                     bool isNewHLSSegment) = 0;
};

}  // namespace crvn

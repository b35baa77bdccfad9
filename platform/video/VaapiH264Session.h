#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/VideoFrame.h"

struct AVCodecContext;
struct AVBufferRef;
struct AVFrame;
struct AVPacket;

namespace crvn {

// A real-time H.264 encoding session on the VA-API hardware encoder through
// libavcodec ("h264_vaapi"): NV12 frames in, Annex B access units out, no
// frame reordering. Creation fails when no VA device exists.
class VaapiH264Session {
 public:
  struct Config {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t framesPerSecond = 30;
    uint32_t maxKeyFrameInterval = 0;  // 0: the encoder's default
    int64_t averageBitRate = 0;        // bits per second
    int64_t maxBitRate = 0;            // bits per second
  };
  struct Packet {
    std::vector<uint8_t> data;  // Annex B
    int64_t pts = 0;            // ns
    bool isKeyframe = false;
  };

  // Why no session could be made.
  struct Failure {
    // No VA-API encoder or no VA device: a computer without the hardware.
    bool noHardware = false;
    std::string reason;
  };
  // Null, with the failure when asked for, when the session cannot be made.
  static std::unique_ptr<VaapiH264Session> create(const Config& config, Failure* failure);
  // The H.264 encoders libavcodec offers on this system.
  static std::vector<std::string> supportedEncoders();

  ~VaapiH264Session();
  VaapiH264Session(const VaapiH264Session&) = delete;
  VaapiH264Session& operator=(const VaapiH264Session&) = delete;

  // Encodes one frame (pts in ns) and appends the units that came out.
  bool encode(const VideoFrame& frame, int64_t pts, bool forceKeyFrame, std::vector<Packet>& out);
  // Drains the encoder.
  void complete(std::vector<Packet>& out);

 private:
  VaapiH264Session() = default;
  bool receive(std::vector<Packet>& out);

  AVBufferRef* device = nullptr;
  AVBufferRef* frames = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* software = nullptr;
  AVPacket* packet = nullptr;
};

}  // namespace crvn

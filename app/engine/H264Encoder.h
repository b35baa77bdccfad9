#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/engine/H264EncoderContext.h"
#include "app/engine/VideoSettings.h"
#include "platform/capture/VideoFrame.h"

namespace crvn {

// The common interface of the two H.264 encoders and the routing of their
// output: MPEG-TS access units to the packetizer, CMAF access units (with the
// parameter sets as extra data) to the muxer.
class H264Encoder {
 public:
  static constexpr const char* kClassName = "H264Encoder";

  // The hardware encoder when vt is set (none when it cannot be created),
  // else the x264 encoder.
  static std::shared_ptr<H264Encoder> createEncoderWithVideoToolbox(bool vt, bool hwAccelerated,
                                                                    const VideoSettings& videoSettings,
                                                                    std::weak_ptr<H264EncoderContext> context);

  virtual ~H264Encoder() = default;
  H264Encoder(const H264Encoder&) = delete;
  H264Encoder& operator=(const H264Encoder&) = delete;

  virtual bool isHWAccelerated() const { return false; }
  virtual uint32_t streamWidth() const { return 0; }
  virtual uint32_t streamHeight() const { return 0; }
  virtual uint32_t maxKeyFrameInterval() const { return 0; }
  // Encodes one NV12 frame; its capture time is the paced one, not the frame's.
  virtual void encodeFrameWithPixelBuffer(const VideoFrameRef& /*pixelBuffer*/, uint64_t /*captureTime*/,
                                          bool /*isNewHLSSegment*/) {}
  virtual void setDataRateSettings(const DataRateSettings& /*settings*/) {}
  virtual bool isX264Encoder() const { return false; }
  // After it every operation drops its frames.
  virtual void stopOperation() { _terminateOperation = true; }
  bool terminateOperation() const { return _terminateOperation; }

  // MPEG-TS output.
  void didCompressFrame(std::vector<uint8_t> bytes, uint64_t captureTime, uint64_t pts, bool isNewHLSSegment);
  // CMAF output: an Annex B access unit and the parameter sets.
  void didCompressFrame(std::vector<uint8_t> bytes, uint64_t captureTime, uint64_t pts,
                        std::vector<uint8_t> extradata, bool isKeyframe);

 protected:
  explicit H264Encoder(std::weak_ptr<H264EncoderContext> context) : context(std::move(context)) {}
  // Reads and clears the muxer's request for a key frame.
  bool takeMuxerKeyFrameRequest() const;

  std::weak_ptr<H264EncoderContext> context;

 private:
  std::atomic<bool> _terminateOperation{false};
};

}  // namespace crvn

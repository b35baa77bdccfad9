#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "app/engine/H264Encoder.h"
#include "platform/video/VaapiH264Session.h"

namespace crvn {

// The hardware H.264 encoder, on a VA-API session. For MPEG-TS it assembles
// access units with a delimiter, the parameter sets on key frames and filler
// data up to the minimum data rate; for CMAF it hands the units with their
// parameter sets to the muxer.
class H264EncoderVT final : public H264Encoder {
 public:
  static constexpr const char* kClassName = "H264EncoderVT";

  struct DataRateControlPeriod {
    uint64_t startTime = 0;  // ns
    uint64_t deliveredBytes = 0;
  };

  // initWithVideoSettings:hwAccelerated:; none when no session can be made.
  static std::shared_ptr<H264EncoderVT> create(const VideoSettings& videoSettings, bool hwAccelerated,
                                               std::weak_ptr<H264EncoderContext> context);
  static bool isHWAcceleratedEncoderAvailable();
  static void logSupportedEncoders();
  // Average rate in bytes per second and the limit in bytes per second.
  static uint64_t averageBytesPerSecond(const DataRateSettings& rates);
  static uint64_t limitBytesPerSecond(const DataRateSettings& rates);
  // The MPEG-TS access unit: delimiter, parameter sets on a key frame, NAL
  // units behind four-byte start codes, filler. `filler` 0 writes none.
  std::vector<uint8_t> accessUnit(std::span<const uint8_t> sps, std::span<const uint8_t> pps,
                                  const std::vector<std::span<const uint8_t>>& nals, bool isKeyframe,
                                  uint64_t filler) const;

  ~H264EncoderVT() override;

  bool isHWAccelerated() const override { return _isHWAccelerated; }
  uint32_t streamWidth() const override { return videoSettings.width; }
  uint32_t streamHeight() const override { return videoSettings.height; }
  uint32_t maxKeyFrameInterval() const override { return videoSettings.maxKeyFrameInterval; }
  void encodeFrameWithPixelBuffer(const VideoFrameRef& pixelBuffer, uint64_t captureTime,
                                  bool isNewHLSSegment) override;
  void setDataRateSettings(const DataRateSettings& settings) override;

  void stop();
  uint64_t fillerBytesForFrameOfSize(uint64_t size, uint64_t pts);
  void resetDataRateControlForPTS(uint64_t pts);
  // Appends 00 00 01 0C and n bytes FF; returns n + 4, or 0 without an owner.
  uint64_t writeH264FillerDataBytes(uint64_t n, std::vector<uint8_t>& to) const;
  void deliverH264FillerDataBytes(uint64_t n);
  void updateEncodingSessionDataRate();

  // Tests only: an encoder without a session, to exercise the pure parts.
  static std::shared_ptr<H264EncoderVT> createWithoutSessionForTesting(const VideoSettings& videoSettings,
                                                                       std::weak_ptr<H264EncoderContext> context);

 private:
  struct FrameInfo {
    uint64_t captureTimeNSec = 0;
    bool isNewHLSSegment = false;
  };
  H264EncoderVT(const VideoSettings& videoSettings, bool hwAccelerated, std::weak_ptr<H264EncoderContext> context);
  bool openSession(VaapiH264Session::Failure* failure = nullptr);
  void didEncode(VaapiH264Session::Packet packet);

  std::recursive_mutex sessionMutex;
  const VideoSettings videoSettings;
  DataRateSettings currentDataRateSettings;
  std::unique_ptr<VaapiH264Session> encodingSession;
  DataRateControlPeriod currentPeriod;
  uint32_t nFailedFramesInRow = 0;
  bool _isHWAccelerated = false;
  std::deque<FrameInfo> pendingFrames;
};

}  // namespace crvn

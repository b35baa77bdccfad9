#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <stdint.h>
extern "C" {
#include <x264.h>
}

#include "app/engine/H264Encoder.h"

namespace crvn {

// The software H.264 encoder on x264: preset "ultrafast", tune "zerolatency",
// profile "main", CAVLC, an access-unit delimiter in every unit and the
// parameter sets before every key frame; NV12 input used in place.
class H264EncoderX264 final : public H264Encoder {
 public:
  static constexpr const char* kClassName = "H264EncoderX264";

  // initWithVideoSettings: the object exists also when opening failed.
  H264EncoderX264(const VideoSettings& videoSettings, std::weak_ptr<H264EncoderContext> context);
  ~H264EncoderX264() override;

  void initializeEncoder();
  void unInitializeEncoder();

  uint32_t streamWidth() const override { return videoSettings.width; }
  uint32_t streamHeight() const override { return videoSettings.height; }
  uint32_t maxKeyFrameInterval() const override { return videoSettings.maxKeyFrameInterval; }
  bool isX264Encoder() const override { return true; }
  void encodeFrameWithPixelBuffer(const VideoFrameRef& pixelBuffer, uint64_t captureTime,
                                  bool isNewHLSSegment) override;

  bool isOpen() const { return encoder != nullptr; }
  const x264_param_t& parametersForTesting() const { return parameters; }

 private:
  // False when the frame is not a usable NV12 picture of the stream's size.
  bool x264PictureFromCVPixelBuffer(const VideoFrame& frame, x264_picture_t& picture) const;
  std::vector<uint8_t> parameterSets();

  std::mutex encoderMutex;  // encoding and closing
  x264_t* encoder = nullptr;
  x264_param_t parameters{};
  const VideoSettings videoSettings;
};

}  // namespace crvn

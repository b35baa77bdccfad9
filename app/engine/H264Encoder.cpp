#include "app/engine/H264Encoder.h"

#include "app/engine/FFmpegfMuxer.h"
#include "app/engine/H264EncoderVT.h"
#include "app/engine/H264EncoderX264.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/text/Format.h"

namespace crvn {

std::shared_ptr<H264Encoder> H264Encoder::createEncoderWithVideoToolbox(bool vt, bool hwAccelerated,
                                                                        const VideoSettings& videoSettings,
                                                                        std::weak_ptr<H264EncoderContext> context) {
  if (vt) return H264EncoderVT::create(videoSettings, hwAccelerated, std::move(context));
  return std::make_shared<H264EncoderX264>(videoSettings, std::move(context));
}

void H264Encoder::didCompressFrame(std::vector<uint8_t> bytes, uint64_t captureTime, uint64_t pts,
                                   bool isNewHLSSegment) {
  if (terminateOperation()) return;
  if (auto owner = context.lock()) owner->pushMPEG2TSVideoFrame(std::move(bytes), captureTime, pts, isNewHLSSegment);
}

void H264Encoder::didCompressFrame(std::vector<uint8_t> bytes, uint64_t captureTime, uint64_t pts,
                                   std::vector<uint8_t> extradata, bool isKeyframe) {
  if (terminateOperation()) return;
  auto owner = context.lock();
  auto muxer = owner ? owner->ffmpegMuxer() : nullptr;
  if (!muxer) {
    CRVNLog(this, format("ERROR: No muxer in %s",
                         "-[H264Encoder didCompressFrame:bytes:captureTime:pts:extradata:isKeyframe:]"));
    return;
  }
  muxer->pushVideoFrame(std::move(bytes), captureTime, pts, std::move(extradata), isKeyframe);
}

bool H264Encoder::takeMuxerKeyFrameRequest() const {
  auto owner = context.lock();
  auto muxer = owner ? owner->ffmpegMuxer() : nullptr;
  return muxer && muxer->exchangeForceKeyFrameOnce(false);
}

}  // namespace crvn

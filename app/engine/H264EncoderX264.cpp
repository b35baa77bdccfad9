#include "app/engine/H264EncoderX264.h"

#include "app/engine/MirroringDeviceProfile.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/text/Format.h"

namespace crvn {

H264EncoderX264::H264EncoderX264(const VideoSettings& settings, std::weak_ptr<H264EncoderContext> owner)
    : H264Encoder(std::move(owner)), videoSettings(settings) {
  initializeEncoder();
}

H264EncoderX264::~H264EncoderX264() { unInitializeEncoder(); }

void H264EncoderX264::unInitializeEncoder() {
  std::scoped_lock lock(encoderMutex);
  if (encoder) x264_encoder_close(encoder);
  encoder = nullptr;
}

void H264EncoderX264::initializeEncoder() {
  unInitializeEncoder();
  std::scoped_lock lock(encoderMutex);
  x264_param_default_preset(&parameters, "ultrafast", "zerolatency");
  parameters.i_log_level = -1;
  parameters.i_width = static_cast<int>(videoSettings.width);
  parameters.i_height = static_cast<int>(videoSettings.height);
  parameters.i_fps_num = MirroringDeviceProfile::currentDeviceAlias() == "SamsungTV"
                             ? 10
                             : static_cast<int>(videoSettings.framesPerSecond);
  parameters.i_fps_den = 1;
  parameters.i_csp = X264_CSP_NV12;
  // The captured frames are full-range BT.709 YUV; say so in the stream, or
  // a receiver guesses (often BT.601, which tints every colour).
  parameters.vui.b_fullrange = 1;
  parameters.vui.i_colorprim = 1;  // BT.709
  parameters.vui.i_transfer = 1;
  parameters.vui.i_colmatrix = 1;
  // Presentation times are handed over in nanoseconds.
  parameters.i_timebase_num = 1;
  parameters.i_timebase_den = 1000000000;
  if (videoSettings.dataRateX264.intraRefresh) parameters.b_intra_refresh = 1;
  parameters.b_aud = 1;
  parameters.b_repeat_headers = 1;
  parameters.b_cabac = 0;
  if (videoSettings.dataRateX264.useCRF) {
    parameters.rc.i_rc_method = X264_RC_CRF;
    parameters.rc.f_rf_constant = 28.0f;
    parameters.rc.f_rf_constant_max = 35.0f;
  } else {
    const auto& rate = videoSettings.dataRateX264;
    parameters.rc.i_rc_method = X264_RC_ABR;
    parameters.rc.i_vbv_buffer_size = static_cast<int>(rate.vbvBufferSize);
    parameters.rc.i_bitrate = parameters.rc.i_vbv_max_bitrate =
        static_cast<int>(rate.vbvBufferSize * videoSettings.framesPerSecond * rate.bitrateFactor);
    parameters.rc.b_filler = 1;
  }
  x264_param_apply_profile(&parameters, "main");
  encoder = x264_encoder_open(&parameters);
  if (!encoder) {
    CRVNLog(this, format("ERROR: Failed to create H264 encoder for the %d x %d stream!", videoSettings.width,
                         videoSettings.height));
  }
}

bool H264EncoderX264::x264PictureFromCVPixelBuffer(const VideoFrame& frame, x264_picture_t& picture) const {
  const uint64_t plane1Size = uint64_t(frame.strideY) * frame.height;
  const uint64_t plane2Size = uint64_t(frame.strideUV) * ((frame.height + 1) / 2);
  if (frame.width != videoSettings.width || frame.height != videoSettings.height) return false;
  if (frame.strideY < frame.width || frame.strideUV < frame.width) return false;
  if (plane1Size == 0 || plane2Size == 0) return false;
  if (frame.planeY.size() < plane1Size || frame.planeUV.size() < plane2Size) return false;
  x264_picture_init(&picture);
  picture.i_type = X264_TYPE_P;
  picture.img.i_csp = X264_CSP_NV12;
  picture.img.i_plane = 2;
  picture.img.i_stride[0] = static_cast<int>(frame.strideY);
  picture.img.i_stride[1] = static_cast<int>(frame.strideUV);
  // x264 reads the planes and never writes them.
  picture.img.plane[0] = const_cast<uint8_t*>(frame.planeY.data());
  picture.img.plane[1] = const_cast<uint8_t*>(frame.planeUV.data());
  return true;
}

std::vector<uint8_t> H264EncoderX264::parameterSets() {
  std::vector<uint8_t> extradata;
  x264_nal_t* nals = nullptr;
  int count = 0;
  if (x264_encoder_headers(encoder, &nals, &count) < 0) return extradata;
  for (int i = 0; i < count; ++i) {
    if (nals[i].i_type == NAL_SPS || nals[i].i_type == NAL_PPS)
      extradata.insert(extradata.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
  }
  return extradata;
}

void H264EncoderX264::encodeFrameWithPixelBuffer(const VideoFrameRef& pixelBuffer, uint64_t captureTime,
                                                 bool isNewHLSSegment) {
  auto owner = context.lock();
  if (terminateOperation() || !owner || !pixelBuffer) return;
  const uint64_t pts = captureTime - owner->startPlaybackTime() - owner->playbackAccelerationAccumulatedTime();
  const bool cmaf = owner->ffmpegMuxer() != nullptr;

  std::vector<uint8_t> unit, extradata;
  bool isKeyframe = false;
  {
    std::scoped_lock lock(encoderMutex);
    x264_picture_t picture;
    if (!encoder) return;
    if (!x264PictureFromCVPixelBuffer(*pixelBuffer, picture)) {
      CRVNLog(this, format("ERROR: Cannot encode a %u x %u frame in the %u x %u stream", pixelBuffer->width,
                           pixelBuffer->height, videoSettings.width, videoSettings.height));
      return;
    }
    picture.i_pts = static_cast<int64_t>(pts);
    // The muxer's request is taken only by a frame that is encoded.
    const bool keyFrameRequested = takeMuxerKeyFrameRequest();
    if (isNewHLSSegment || keyFrameRequested) picture.i_type = X264_TYPE_KEYFRAME;
    x264_picture_t output;
    x264_nal_t* nals = nullptr;
    int count = 0;
    const int size = x264_encoder_encode(encoder, &nals, &count, &picture, &output);
    if (size <= 0 || count <= 0) return;
    unit.assign(nals[0].p_payload, nals[0].p_payload + size);
    isKeyframe = output.b_keyframe != 0;
    if (cmaf) extradata = parameterSets();
  }
  if (cmaf)
    didCompressFrame(std::move(unit), captureTime, pts, std::move(extradata), isKeyframe);
  else
    didCompressFrame(std::move(unit), captureTime, pts, isNewHLSSegment);
}

}  // namespace crvn

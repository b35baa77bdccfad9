#include "platform/video/VaapiH264Session.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
}

namespace crvn {

namespace {
std::string errorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}
}  // namespace

std::vector<std::string> VaapiH264Session::supportedEncoders() {
  std::vector<std::string> names;
  void* state = nullptr;
  while (const AVCodec* codec = av_codec_iterate(&state)) {
    if (codec->id == AV_CODEC_ID_H264 && av_codec_is_encoder(codec)) names.emplace_back(codec->name);
  }
  return names;
}

std::unique_ptr<VaapiH264Session> VaapiH264Session::create(const Config& config, Failure* failure) {
  auto fail = [failure](std::string why, bool noHardware = false) {
    if (failure) *failure = Failure{noHardware, std::move(why)};
    return nullptr;
  };
  const AVCodec* encoder = avcodec_find_encoder_by_name("h264_vaapi");
  if (!encoder) return fail("no h264_vaapi encoder", true);
  std::unique_ptr<VaapiH264Session> session(new VaapiH264Session);
  int rc = av_hwdevice_ctx_create(&session->device, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0);
  if (rc < 0) return fail("no VA device: " + errorText(rc), true);

  session->frames = av_hwframe_ctx_alloc(session->device);
  if (!session->frames) return fail("no hardware frame pool");
  auto* pool = reinterpret_cast<AVHWFramesContext*>(session->frames->data);
  pool->format = AV_PIX_FMT_VAAPI;
  pool->sw_format = AV_PIX_FMT_NV12;
  pool->width = static_cast<int>(config.width);
  pool->height = static_cast<int>(config.height);
  pool->initial_pool_size = 8;
  if ((rc = av_hwframe_ctx_init(session->frames)) < 0) return fail("hardware frame pool: " + errorText(rc));

  session->codec = avcodec_alloc_context3(encoder);
  if (!session->codec) return fail("no codec context");
  AVCodecContext* c = session->codec;
  c->width = static_cast<int>(config.width);
  c->height = static_cast<int>(config.height);
  c->time_base = AVRational{1, 1000000000};
  c->framerate = AVRational{static_cast<int>(config.framesPerSecond), 1};
  c->pix_fmt = AV_PIX_FMT_VAAPI;
  c->max_b_frames = 0;
  c->color_range = AVCOL_RANGE_JPEG;
  c->color_primaries = AVCOL_PRI_BT709;
  c->color_trc = AVCOL_TRC_BT709;
  c->colorspace = AVCOL_SPC_BT709;
  c->profile = FF_PROFILE_H264_HIGH;
  if (config.maxKeyFrameInterval) c->gop_size = static_cast<int>(config.maxKeyFrameInterval);
  c->bit_rate = config.averageBitRate;
  c->rc_max_rate = config.maxBitRate;
  c->rc_buffer_size = static_cast<int>(config.maxBitRate);
  c->hw_frames_ctx = av_buffer_ref(session->frames);
  av_opt_set_int(c->priv_data, "aud", 1, 0);
  if ((rc = avcodec_open2(c, encoder, nullptr)) < 0) return fail("cannot open h264_vaapi: " + errorText(rc));

  session->software = av_frame_alloc();
  session->packet = av_packet_alloc();
  if (!session->software || !session->packet) return fail("out of memory");
  return session;
}

VaapiH264Session::~VaapiH264Session() {
  av_packet_free(&packet);
  av_frame_free(&software);
  avcodec_free_context(&codec);
  av_buffer_unref(&frames);
  av_buffer_unref(&device);
}

bool VaapiH264Session::encode(const VideoFrame& frame, int64_t pts, bool forceKeyFrame, std::vector<Packet>& out) {
  if (frame.width != static_cast<uint32_t>(codec->width) || frame.height != static_cast<uint32_t>(codec->height))
    return false;
  av_frame_unref(software);
  software->format = AV_PIX_FMT_NV12;
  software->width = codec->width;
  software->height = codec->height;
  software->data[0] = const_cast<uint8_t*>(frame.planeY.data());
  software->data[1] = const_cast<uint8_t*>(frame.planeUV.data());
  software->linesize[0] = static_cast<int>(frame.strideY);
  software->linesize[1] = static_cast<int>(frame.strideUV);

  AVFrame* hardware = av_frame_alloc();
  if (!hardware) return false;
  bool ok = av_hwframe_get_buffer(frames, hardware, 0) >= 0 && av_hwframe_transfer_data(hardware, software, 0) >= 0;
  if (ok) {
    hardware->pts = pts;
    hardware->pict_type = forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    ok = avcodec_send_frame(codec, hardware) >= 0 && receive(out);
  }
  av_frame_free(&hardware);
  return ok;
}

void VaapiH264Session::complete(std::vector<Packet>& out) {
  if (avcodec_send_frame(codec, nullptr) >= 0) receive(out);
}

bool VaapiH264Session::receive(std::vector<Packet>& out) {
  for (;;) {
    const int rc = avcodec_receive_packet(codec, packet);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) return false;
    out.push_back(Packet{std::vector<uint8_t>(packet->data, packet->data + packet->size), packet->pts,
                         (packet->flags & AV_PKT_FLAG_KEY) != 0});
    av_packet_unref(packet);
  }
}

}  // namespace crvn

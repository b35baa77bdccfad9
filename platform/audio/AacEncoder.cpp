#include "platform/audio/AacEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace crvn {

std::unique_ptr<AacEncoder> AacEncoder::create(int sampleRate, int channels, int64_t bitRate) {
  if (channels < 1 || channels > 2 || sampleRate <= 0) return nullptr;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) return nullptr;
  std::unique_ptr<AacEncoder> encoder(new AacEncoder());
  encoder->context = avcodec_alloc_context3(codec);
  encoder->frame = av_frame_alloc();
  encoder->packet = av_packet_alloc();
  if (!encoder->context || !encoder->frame || !encoder->packet) return nullptr;
  AVCodecContext* c = encoder->context;
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = sampleRate;
  av_channel_layout_default(&c->ch_layout, channels);
  c->bit_rate = bitRate;
  c->profile = FF_PROFILE_AAC_LOW;
  c->time_base = AVRational{1, sampleRate};
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // the AudioSpecificConfig in extradata
  if (avcodec_open2(c, codec, nullptr) < 0 || c->frame_size != int(kFramesPerPacket)) return nullptr;

  AVFrame* f = encoder->frame;
  f->format = c->sample_fmt;
  f->nb_samples = c->frame_size;
  f->sample_rate = sampleRate;
  if (av_channel_layout_copy(&f->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer(f, 0) < 0) return nullptr;

  encoder->format.formatID = AudioFormatID::MPEG4AAC;
  encoder->format.sampleRate = sampleRate;
  encoder->format.channels = uint32_t(channels);
  encoder->format.framesPerPacket = kFramesPerPacket;
  // The two bytes of the AAC-LC configuration; the encoder appends a
  // "no SBR" sync extension that says nothing more.
  if (!c->extradata || c->extradata_size < 2) return nullptr;
  encoder->format.audioSpecificConfig.assign(c->extradata, c->extradata + 2);
  return encoder;
}

AacEncoder::~AacEncoder() {
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
}

std::vector<AacEncoder::Packet> AacEncoder::encode(const int16_t* interleaved) {
  std::vector<Packet> packets;
  if (av_frame_make_writable(frame) < 0) return packets;
  const int channels = context->ch_layout.nb_channels;
  for (int ch = 0; ch < channels; ++ch) {
    auto* plane = reinterpret_cast<float*>(frame->data[ch]);
    for (uint32_t i = 0; i < kFramesPerPacket; ++i) plane[i] = interleaved[i * channels + ch] / 32768.0f;
  }
  frame->pts = nextPts;
  nextPts += kFramesPerPacket;
  if (avcodec_send_frame(context, frame) < 0) return packets;
  while (avcodec_receive_packet(context, packet) == 0) {
    packets.push_back(Packet{std::vector<uint8_t>(packet->data, packet->data + packet->size), packet->pts});
    av_packet_unref(packet);
  }
  return packets;
}

}  // namespace crvn

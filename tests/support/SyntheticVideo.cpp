#include "tests/support/SyntheticVideo.h"

#include <cmath>
#include <cstdio>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace crvn::test {

VideoFrameRef syntheticFrame(uint32_t width, uint32_t height, uint64_t index, uint64_t captureTime) {
  auto frame = std::make_shared<VideoFrame>();
  frame->width = width;
  frame->height = height;
  frame->strideY = width;
  frame->strideUV = width;
  frame->planeY.resize(size_t(width) * height);
  frame->planeUV.resize(size_t(width) * ((height + 1) / 2));
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      frame->planeY[size_t(y) * width + x] = static_cast<uint8_t>((x + y + index * 4) & 0xFF);
  for (uint32_t y = 0; y < (height + 1) / 2; ++y)
    for (uint32_t x = 0; x < width; x += 2) {
      frame->planeUV[size_t(y) * width + x] = static_cast<uint8_t>(128 + ((x / 8 + index) & 31));
      frame->planeUV[size_t(y) * width + x + 1] = static_cast<uint8_t>(128 - ((y / 8 + index) & 31));
    }
  frame->captureTime = captureTime;
  return frame;
}

VideoFrameRef solidFrame(uint32_t width, uint32_t height, uint8_t y, uint8_t cb, uint8_t cr) {
  auto frame = std::make_shared<VideoFrame>();
  frame->width = width;
  frame->height = height;
  frame->strideY = width;
  frame->strideUV = width;
  frame->planeY.assign(size_t(width) * height, y);
  frame->planeUV.resize(size_t(width) * ((height + 1) / 2));
  for (size_t i = 0; i + 1 < frame->planeUV.size(); i += 2) {
    frame->planeUV[i] = cb;
    frame->planeUV[i + 1] = cr;
  }
  return frame;
}

std::vector<std::vector<uint8_t>> adtsToneFrames(size_t count) {
  std::vector<std::vector<uint8_t>> frames;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) return frames;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->sample_rate = 44100;
  av_channel_layout_default(&c->ch_layout, 2);
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->bit_rate = 128000;
  c->profile = FF_PROFILE_AAC_LOW;
  if (avcodec_open2(c, codec, nullptr) < 0) {
    avcodec_free_context(&c);
    return frames;
  }
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  auto take = [&] {
    while (avcodec_receive_packet(c, packet) >= 0) {
      const size_t length = size_t(packet->size) + 7;
      std::vector<uint8_t> adts(length);
      adts[0] = 0xFF;
      adts[1] = 0xF1;                            // MPEG-4, no CRC
      adts[2] = (1 << 6) | (4 << 2) | (2 >> 2);  // AAC LC, 44.1 kHz, channels high bit
      adts[3] = static_cast<uint8_t>(((2 & 3) << 6) | (length >> 11));
      adts[4] = static_cast<uint8_t>((length >> 3) & 0xFF);
      adts[5] = static_cast<uint8_t>(((length & 7) << 5) | 0x1F);
      adts[6] = 0xFC;
      std::copy(packet->data, packet->data + packet->size, adts.begin() + 7);
      frames.push_back(std::move(adts));
      av_packet_unref(packet);
    }
  };
  for (size_t n = 0; frames.size() < count && n < count + 8; ++n) {
    frame->nb_samples = c->frame_size;
    frame->format = c->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
    frame->sample_rate = 44100;
    av_frame_get_buffer(frame, 0);
    for (int ch = 0; ch < 2; ++ch) {
      auto* samples = reinterpret_cast<float*>(frame->data[ch]);
      for (int i = 0; i < frame->nb_samples; ++i)
        samples[i] = 0.3f * std::sin(2 * M_PI * 440.0 * double(n * 1024 + i) / 44100.0);
    }
    frame->pts = static_cast<int64_t>(n * 1024);
    avcodec_send_frame(c, frame);
    av_frame_unref(frame);
    take();
  }
  if (frames.size() < count) {
    avcodec_send_frame(c, nullptr);
    take();
  }
  if (frames.size() > count) frames.resize(count);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&c);
  return frames;
}

std::optional<std::string> writeTwoVariantHLS(const std::string& folder, int seconds) {
  int status = -1;
  std::string output = commandOutput(
      "cd '" + folder + "' && ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i " +
          "sine=frequency=440 -t " + std::to_string(seconds) +
          " -filter_complex '[0:v]split=2[a][b];[a]scale=640:360[v0];[b]scale=1280:720[v1]' "
          "-map '[v0]' -map '[v1]' -map 1:a -map 1:a -c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p "
          "-b:v:0 300k -b:v:1 1000k -c:a aac -f hls -hls_time 2 -hls_playlist_type vod "
          "-master_pl_name master.m3u8 -var_stream_map 'v:0,a:0 v:1,a:1' "
          "-hls_segment_filename 'v%v_%d.ts' 'v%v.m3u8' 2>&1",
      &status);
  if (status == 0) return std::nullopt;
  return output.empty() ? std::string("ffmpeg failed") : output;
}

bool writeTestClip(const std::string& path, int seconds) {
  int status = -1;
  commandOutput("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
                "sine=frequency=440 -t " + std::to_string(seconds) +
                    " -c:v libx264 -pix_fmt yuv420p -c:a aac '" + path + "'",
                &status);
  return status == 0;
}

std::string commandOutput(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return output;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
  const int rc = pclose(pipe);
  if (status) *status = rc;
  return output;
}

}  // namespace crvn::test
